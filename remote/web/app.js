// The console's page: the dial follows the events the console pushes at each tick; every press
// is one POST, answered with {"ok":true} or the reason it was refused.
'use strict';

const svg = 'http://www.w3.org/2000/svg';
const $ = (id) => document.getElementById(id);
let presets = [];
// The dial's compass points and what the target box admits, as the console serves them (/face).
let face = {points: [], target: {characters: '', maxLength: 0}};

// A point at this radius in the direction of an azimuth: 0 up, growing clockwise.
function at(azimuth, radius) {
  const a = azimuth * Math.PI / 180;
  return [50 + radius * Math.sin(a), 50 - radius * Math.cos(a)];
}

function element(name, attributes, parent) {
  const e = document.createElementNS(svg, name);
  for (const [k, v] of Object.entries(attributes)) e.setAttribute(k, v);
  parent.appendChild(e);
  return e;
}

function drawDial() {
  for (let a = 0; a < 360; a += 10) {
    const [x1, y1] = at(a, a % 30 ? 34.5 : 33);
    const [x2, y2] = at(a, 36);
    element('line', {x1, y1, x2, y2}, $('ticks'));
  }
  for (const {label: name, degrees} of face.points) {
    const [x, y] = at(degrees, 42);
    const g = element('g', {class: 'point', id: 'point-' + name, tabindex: 0, role: 'button',
                            'aria-label': name + ' ' + degrees}, $('points'));
    element('circle', {cx: x, cy: y, r: 4.6}, g);
    element('text', {x, y: y - 0.3, 'text-anchor': 'middle'}, g).textContent = name;
    element('text', {x, y: y + 2.9, 'text-anchor': 'middle', class: 'deg'}, g).textContent = degrees;
    const press = () => send('/point', {degrees});
    g.addEventListener('click', press);
    g.addEventListener('keydown', (e) => { if (e.key === 'Enter' || e.key === ' ') { e.preventDefault(); press(); } });
  }
}

async function send(path, parameters = {}) {
  $('message').textContent = '';
  try {
    const response = await fetch(path + '?' + new URLSearchParams(parameters), {method: 'POST', credentials: 'same-origin'});
    if (response.status === 401) { location.reload(); return; }
    const type = response.headers.get('Content-Type') || '';
    const answer = type.startsWith('application/json') ? await response.json() : {ok: false, error: await response.text()};
    if (!answer.ok) $('message').textContent = answer.error;
  } catch (e) {
    $('message').textContent = 'The console cannot be reached.';
  }
}

function setLine(id, azimuth) {
  const [x, y] = at(azimuth, 36);
  $(id).setAttribute('x2', x);
  $(id).setAttribute('y2', y);
}

const stateText = {answering: 'The controller answers', silent: 'The controller does not answer', lost: 'The port is lost'};

function show(view) {
  $('azimuth').textContent = view.caption;
  setLine('needle', view.needle);
  if (view.setPoint !== undefined) setLine('setpoint', view.setPoint);
  $('setpoint').setAttribute('visibility', view.setPoint !== undefined ? 'visible' : 'hidden');
  $('dial').classList.toggle('grey', view.state !== 'answering');
  $('state').className = 'state ' + view.state;
  $('state').textContent = view.state === 'answering' ? stateText.answering : (view.reason || stateText[view.state]);
  $('state').dataset.state = view.state;
  if (document.activeElement !== $('target')) $('target').value = view.target;
  presets.forEach((p, i) => $('preset-' + (i + 1)).classList.toggle('lit', p.azimuth === view.caption));
}

let events = null;

function watch() {
  events = new EventSource('/events');
  events.onmessage = (e) => show(JSON.parse(e.data));
  events.onerror = () => {
    $('dial').classList.add('grey');
    $('state').className = 'state offline';
    $('state').textContent = 'No connection to the console';
  };
}

async function loadPresets() {
  const response = await fetch('/presets', {credentials: 'same-origin'});
  if (response.status === 401) { location.reload(); return; }
  presets = await response.json();
  presets.forEach((p, i) => {
    const b = document.createElement('button');
    b.type = 'button';
    b.id = 'preset-' + (i + 1);
    const az = document.createElement('span');
    az.className = 'az';
    az.textContent = p.azimuth;
    const text = document.createElement('span');
    text.textContent = p.text;
    b.append(az, text);
    b.addEventListener('click', () => send('/preset', {n: i + 1}));
    $('presets').appendChild(b);
  });
}

// A target whose leading number has no digit ("", ".", "...", "..5") would read as 0 and turn
// the antenna to north: it is not sent, as the console itself refuses it.
function start() {
  const target = $('target').value;
  if (!/^\.?[0-9]/.test(target)) {
    $('message').textContent = 'Type a target in degrees first.';
    return;
  }
  send('/start', {target});
}

// Ends the session on the console; the page then gives way to the login form.
async function logout() {
  try {
    await fetch('/logout', {method: 'POST', credentials: 'same-origin'});
  } catch (e) {
    $('message').textContent = 'The console cannot be reached.';
    return;
  }
  if (events) events.close();
  location.replace('/');
}

// The box takes what the window's box takes (face.target).
const admitted = (text) => [...text].filter((c) => face.target.characters.includes(c)).join('');
function filterTarget(e) {
  if (e.data && admitted(e.data) !== e.data) e.preventDefault();
}

async function loadFace() {
  const response = await fetch('/face', {credentials: 'same-origin'});
  if (response.status === 401) { location.reload(); return; }
  face = await response.json();
  $('target').maxLength = face.target.maxLength;
  drawDial();
}

$('target').addEventListener('beforeinput', filterTarget);
$('target').addEventListener('input', () => { $('target').value = admitted($('target').value).slice(0, face.target.maxLength); });
$('target').addEventListener('keydown', (e) => { if (e.key === 'Enter') { e.preventDefault(); start(); } });
$('start').addEventListener('click', start);
$('stop').addEventListener('click', () => send('/stop'));
$('logout').addEventListener('click', logout);
loadFace().then(loadPresets).then(watch);
