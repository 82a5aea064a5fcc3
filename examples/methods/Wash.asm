<?xml version="1.0" encoding="UTF-8"?>
<!-- The simulated autosampler's method for the column wash: no tray cooling, a needle wash after
     the draw, and a run as long as the pump's 2-minute wash. -->
<Autosampler>
  <RunTime>2.000</RunTime>
  <InjectAhead>false</InjectAhead>
  <TrayTemperature>HeaterOff_-1</TrayTemperature>
  <NeedleWash>After</NeedleWash>
  <WashVolume>500</WashVolume>
</Autosampler>
