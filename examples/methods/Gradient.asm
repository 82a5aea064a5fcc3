<?xml version="1.0" encoding="UTF-8"?>
<!-- The simulated autosampler's method for the gradient runs: the tray held at 8 °C, a needle
     wash before and after each draw, and a run as long as the pump's. Run with an HPLC method
     file, the autosampler control takes the run time, the column valve and the column
     temperature over from that file. -->
<Autosampler>
  <RunTime>5.000</RunTime>
  <InjectAhead>false</InjectAhead>
  <TrayTemperature>8.0</TrayTemperature>
  <NeedleWash>Before and after</NeedleWash>
  <WashVolume>200</WashVolume>
  <ColumnManager>
    <ValvePosition>ValvePosition_1</ValvePosition>
    <SetColumnTemperature>40.0</SetColumnTemperature>
  </ColumnManager>
</Autosampler>
