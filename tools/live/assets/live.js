// The live view's page: the whole view from /api/state, then the changes from /api/events.
'use strict';

const view = { samples: new Map(), list: {}, devices: [], lastSeq: 0, stopEnabled: false };
const colours = ['#1f77b4', '#d62728', '#2ca02c', '#9467bd', '#ff7f0e', '#17becf', '#8c564b', '#e377c2'];
const plots = new Map();  // element id -> { plot, key }

function el(tag, attrs, ...children) {
  const node = document.createElement(tag);
  for (const [k, v] of Object.entries(attrs || {})) {
    if (k === 'class') node.className = v; else node.setAttribute(k, v);
  }
  for (const child of children) if (child != null) node.append(child);
  return node;
}

function fileLink(path, text) {
  const href = '/files/' + path.split('/').map(encodeURIComponent).join('/');
  return el('a', { href, target: '_blank', rel: 'noopener' }, text);
}

function number(value, digits) {
  return value == null ? '-' : Number(value).toFixed(digits);
}

// A chart of (x, y) series on one axis; the series may have times of their own.
function draw(container, id, xLabel, yLabel, series) {
  const target = document.getElementById(container);
  let holder = document.getElementById(id);
  if (!holder) {
    holder = el('div', { id, class: 'chart' });
    target.append(holder);
  }
  const points = series.reduce((n, s) => n + s.t.length, 0);
  holder.dataset.points = String(points);
  holder.dataset.received = String(series.reduce((n, s) => n + (s.received || 0), 0));
  if (points === 0) return;
  const data = series.length === 1 ? [series[0].t, series[0].v]
    : uPlot.join(series.map((s) => [s.t, s.v]));
  const key = series.map((s) => s.name).join('\u0001') + '|' + yLabel;
  const width = Math.max(300, holder.clientWidth - 2);
  const known = plots.get(id);
  if (known && known.key === key) {
    known.plot.setData(data);
    if (Math.abs(known.plot.width - width) > 4) known.plot.setSize({ width, height: 180 });
    return;
  }
  if (known) known.plot.destroy();
  holder.textContent = '';
  const opts = {
    width, height: 180,
    scales: { x: { time: false } },
    series: [{ label: xLabel }].concat(series.map((s, i) => ({
      label: s.name, stroke: colours[i % colours.length], width: 1, spanGaps: true, points: { show: false },
    }))),
    // Four significant digits: a baseline's few micro-units are not all shown as 0.
    axes: [{ label: xLabel },
           { label: yLabel, size: 70, values: (u, splits) => splits.map((v) => (v == null ? '' : String(+v.toPrecision(4)))) }],
    legend: { live: true },
  };
  plots.set(id, { plot: new uPlot(opts, data, holder), key });
}

function clearCharts(container) {
  for (const [id, known] of plots) {
    if (document.getElementById(id)?.parentElement?.id === container) {
      known.plot.destroy();
      plots.delete(id);
    }
  }
  document.getElementById(container).textContent = '';
}

function chartId(prefix, chart) {
  return prefix + '-' + chart.id.replace(/[^A-Za-z0-9]/g, '_');
}

// Detectors' signals first, then the readbacks (pressure, flow, %B, temperatures).
const signalUnits = ['AU', 'mAU', 'pA', 'mV', 'uV', '\u00b5V', 'counts'];

function drawCharts(container, prefix, charts) {
  const rank = (c) => (signalUnits.includes(c.units) ? 0 : 1);
  charts = [...charts].sort((a, b) => rank(a) - rank(b) || a.id.localeCompare(b.id));
  for (const chart of charts) {
    const label = chart.units || 'value';
    draw(container, chartId(prefix, chart), 'min', label, chart.series);
    document.getElementById(chartId(prefix, chart)).dataset.units = chart.units;
  }
}

function drawSpectrum(spectrumId, maxPlotId, timeId, spectrum) {
  if (!spectrum) return;
  const s = spectrum.latest;
  if (s) {
    draw(spectrumId.container, spectrumId.id, 'nm', 'absorbance', [{ name: 'scan', t: s.x, v: s.y }]);
    if (timeId) document.getElementById(timeId).textContent = 'at ' + number(s.time, 3) + ' min';
  }
  if (spectrum.maxPlot)
    draw(maxPlotId.container, maxPlotId.id, 'min', 'max absorbance',
         [{ name: 'max-plot', t: spectrum.maxPlot.t, v: spectrum.maxPlot.v }]);
}

function renderList() {
  const list = view.list;
  const state = document.getElementById('run-state');
  if (list.ended) {
    state.textContent = list.interrupted ? 'interrupted' : (list.exitStatus === 0 ? 'ended: ok' : 'ended: failed');
    state.className = 'pill ended';
  } else if (list.started) {
    state.textContent = 'running';
    state.className = 'pill live';
  }
  document.getElementById('run-files').textContent =
    [list.sampleList, list.workstation, list.outDir && ('out: ' + list.outDir),
     list.speed && ('clock x' + list.speed)].filter(Boolean).join('  |  ');
  const total = list.total || 0;
  document.getElementById('progress-bar').style.width = total ? (100 * list.done / total) + '%' : '0';
  let text = (list.done || 0) + ' of ' + total + ' done';
  if (list.failed) text += ', ' + list.failed + ' failed';
  if (list.finish) text += '; estimated finish ' + new Date(list.finish).toLocaleTimeString();
  if (list.ended && list.endedAt) text += '; ended ' + new Date(list.endedAt).toLocaleTimeString();
  document.getElementById('progress-text').textContent = text;
  const current = view.samples.get(list.current);
  document.getElementById('current').textContent = current
    ? '#' + current.number + ' ' + (current.name || current.raw) + ' (' + current.stage + ')' : 'none';
}

function renderSamples() {
  const body = document.querySelector('#samples tbody');
  const rows = [];
  for (const s of [...view.samples.values()].sort((a, b) => a.number - b.number)) {
    const files = el('td', { class: 'files' });
    if (s.rawFile) files.append(fileLink(s.rawFile, 'raw'));
    for (const e of s.exports || []) files.append(fileLink(e, e.split('.').pop()));
    if (s.record) files.append(fileLink(s.record, 'record'));
    const show = el('td');
    if (s.rawFile && ['ok', 'failed', 'interrupted'].includes(s.stage)) {
      const button = el('button', { type: 'button', class: 'show' }, 'chromatograms');
      button.addEventListener('click', () => showFinished(s.number));
      show.append(button);
    }
    const stage = el('td', { class: 'stage' }, s.stage);
    if (s.error) stage.title = s.error;
    rows.push(el('tr', { class: 'stage-' + s.stage, 'data-number': String(s.number), 'data-stage': s.stage },
      el('td', {}, String(s.number)), el('td', {}, s.name || s.raw), el('td', {}, s.vial || '-'),
      el('td', {}, s.volume ? s.volume + ' \u00b5L' : '-'), stage, files, show));
  }
  body.replaceChildren(...rows);
}

function renderDevices() {
  const cards = view.devices.map((d) => {
    const dl = el('dl');
    const add = (name, value) => dl.append(el('dt', {}, name), el('dd', {}, value));
    if (d.polled) {
      add('run time', number(d.runTime, 2) + ' of ' + number(d.methodLength, 2) + ' min');
      if (d.methodLength > 0)
        add('remaining', number(Math.max(0, d.methodLength - d.runTime), 2) + ' min');
    }
    for (const f of d.fields || []) add(f.name, f.value);
    if (d.gc) {
      add('oven', number(d.gc.ovenTemperature, 1) + ' \u00b0C');
      add('front pressure', number(d.gc.frontPressure, 2) + ' psi');
      add('front flow', number(d.gc.frontFlow, 2) + ' mL/min');
      add('GC remaining', number(d.gc.runTimeRemaining, 2) + ' min');
    }
    return el('div', { class: 'device' + (d.running ? ' running' : '') + (d.error ? ' error' : ''),
                       'data-key': d.key },
      el('span', { class: 'state' }, d.state || '-'),
      el('div', { class: 'title' }, d.label + ' (' + d.kind + ')'), dl,
      d.warning ? el('div', { class: 'warning' }, '\u26a0 ' + d.warning) : null,
      d.errorText ? el('div', { class: 'errortext' }, d.errorText) : null);
  });
  document.getElementById('devices').replaceChildren(...cards);
}

function addMessages(messages) {
  const list = document.getElementById('messages');
  for (const m of messages) {
    if (m.seq <= view.lastSeq) continue;
    view.lastSeq = m.seq;
    list.append(el('li', { class: m.level },
      new Date(m.at).toLocaleTimeString() + ' ' + (m.sample ? '#' + m.sample + ' ' : '') +
      (m.device ? m.device + ': ' : '') + m.text));
  }
  while (list.children.length > 200) list.firstChild.remove();
  list.scrollTop = list.scrollHeight;
}

function apply(changes, whole) {
  if (whole) {
    view.samples.clear();
    clearCharts('charts');
  }
  for (const s of changes.samples || []) view.samples.set(s.number, s);
  if (changes.list) view.list = changes.list;
  if (changes.devices) view.devices = changes.devices;
  if (changes.chartsReset) clearCharts('charts');
  if (changes.charts) drawCharts('charts', 'live', changes.charts);
  if (changes.spectrum)
    drawSpectrum({ container: 'spectrum', id: 'spectrum-plot' }, { container: 'maxplot', id: 'maxplot-plot' },
                 'spectrum-time', changes.spectrum);
  if (changes.messages) addMessages(changes.messages);
  if (changes.samples) renderSamples();
  if (changes.devices) renderDevices();
  if (changes.list || changes.samples) renderList();
}

async function showFinished(number) {
  const section = document.getElementById('finished-section');
  section.hidden = false;
  document.getElementById('finished-number').textContent = '#' + number;
  clearCharts('finished-charts');
  const reply = await fetch('/api/samples/' + number + '/chromatograms');
  if (!reply.ok) {
    document.getElementById('finished-charts').textContent = await reply.text();
    return;
  }
  const data = await reply.json();
  drawCharts('finished-charts', 'finished', data.charts);
  drawSpectrum({ container: 'finished-spectrum', id: 'finished-spectrum-plot' },
               { container: 'finished-maxplot', id: 'finished-maxplot-plot' }, null, data.spectrum);
  section.scrollIntoView();
}

function setUpStop() {
  const form = document.getElementById('stop');
  form.hidden = !view.stopEnabled;
  const fromUrl = new URLSearchParams(location.hash.slice(1)).get('token');
  if (fromUrl) document.getElementById('stop-token').value = fromUrl;
  form.addEventListener('submit', async (event) => {
    event.preventDefault();
    const reply = await fetch('/api/stop', {
      method: 'POST', headers: { 'X-Stop-Token': document.getElementById('stop-token').value },
    });
    document.getElementById('stop-result').textContent = (await reply.text()).trim();
  });
}

async function start() {
  document.getElementById('finished-close').addEventListener('click', () => {
    document.getElementById('finished-section').hidden = true;
  });
  try {
    const reply = await fetch('/api/state');
    const state = await reply.json();
    view.stopEnabled = state.stopEnabled;
    apply(state, true);
  } catch (e) { /* the stream brings the whole view too */ }
  setUpStop();
  const events = new EventSource('/api/events');
  events.addEventListener('state', (e) => apply(JSON.parse(e.data), true));
  events.addEventListener('update', (e) => apply(JSON.parse(e.data), false));
  events.addEventListener('open', () => {
    if (!view.list.ended) document.getElementById('run-state').className = 'pill live';
  });
  events.addEventListener('error', () => {
    const state = document.getElementById('run-state');
    if (view.list.ended) {
      state.textContent += ' (server closed)';
      events.close();
    } else {
      state.textContent = 'connection lost, retrying';
      state.className = 'pill lost';
    }
  });
}

start();
