// The console's page: the dial and the map follow the events the console pushes at each tick;
// every press is one POST, answered with {"ok":true} or the reason it was refused. The login
// form loads this script too, for its texts alone.
'use strict';

const svg = 'http://www.w3.org/2000/svg';
const $ = (id) => document.getElementById(id);
// The dial's compass points and what the target box admits, as the console serves them (/face).
let face = {points: [], target: {characters: '', maxLength: 0}};
const admitted = (text) => [...text].filter((c) => face.target.characters.includes(c)).join('');

const texts = {
  en: {
    connecting: 'Connecting…', target: 'Target', logout: 'Log out', station: 'Station',
    stationHint: 'degrees, locator or call', shortPath: 'Short path', longPath: 'Long path',
    turnSp: 'Turn SP', turnLp: 'Turn LP', presets: 'Presets', park: 'Park', password: 'Password', login: 'Log in',
    wrong: 'Wrong password.', answering: 'The controller answers', offline: 'No connection to the console',
    silent: (port) => 'The controller on port ' + port + ' does not answer',
    lost: (port) => 'port ' + port + ' lost, trying to reopen',
    turning: (d) => 'turning to ' + d + '°', stopped: 'stopped', at: (d) => 'at ' + d + '°',
    pressStart: (d) => 'target ' + d + '°: press START',
    autoOn: 'Auto START on: a preset or a point turns at once',
    autoOff: 'Auto START off: press START after a preset or a point',
    noTarget: 'Type a target in degrees first.', unreachable: 'The console cannot be reached.',
    capped: (t) => t + ' is above 360: sent as 360, as the window caps it.',
    digitsOnly: (c) => '“' + c + '” is not taken: the target is digits and a point.',
    tooLong: 'The target takes at most three characters.',
    degrees: 'Bearing in degrees', degreesCapped: (t) => t + ' is above 360: capped to 360',
    degreesBad: (t) => t + ' is not a bearing: degrees are 0 to 360, at most three digits.',
    locator: (l) => 'Locator ' + l, zones: (c, cq, itu) => c + ', CQ zone ' + cq + ', ITU zone ' + itu,
    mapPoint: 'A point on the map', looking: 'Looking it up…',
  },
  pl: {
    connecting: 'Łączenie…', target: 'Azymut', logout: 'Wyloguj', station: 'Stacja',
    stationHint: 'stopnie, lokator lub znak', shortPath: 'Krótka droga', longPath: 'Długa droga',
    turnSp: 'Obróć SP', turnLp: 'Obróć LP', presets: 'Pamięci', park: 'Parkuj', password: 'Hasło',
    login: 'Zaloguj', wrong: 'Złe hasło.', answering: 'Sterownik odpowiada', offline: 'Brak połączenia z konsolą',
    silent: (port) => 'Sterownik na porcie ' + port + ' nie odpowiada',
    lost: (port) => 'port ' + port + ' utracony, próba ponownego otwarcia',
    turning: (d) => 'obrót na ' + d + '°', stopped: 'zatrzymany', at: (d) => 'ustawiony na ' + d + '°',
    pressStart: (d) => 'cel ' + d + '°: naciśnij START',
    autoOn: 'Auto START włączony: pamięć lub kierunek obraca od razu',
    autoOff: 'Auto START wyłączony: po pamięci lub kierunku naciśnij START',
    noTarget: 'Najpierw wpisz azymut w stopniach.', unreachable: 'Brak połączenia z konsolą.',
    capped: (t) => t + ' to więcej niż 360: wysłano 360, jak w oknie konsoli.',
    digitsOnly: (c) => '„' + c + '” odrzucone: azymut to cyfry i kropka.',
    tooLong: 'Azymut ma najwyżej trzy znaki.',
    degrees: 'Azymut w stopniach', degreesCapped: (t) => t + ' to więcej niż 360: przyjęto 360',
    degreesBad: (t) => t + ' to nie azymut: stopnie od 0 do 360, najwyżej trzy cyfry.',
    locator: (l) => 'Lokator ' + l, zones: (c, cq, itu) => c + ', strefa CQ ' + cq + ', strefa ITU ' + itu,
    mapPoint: 'Punkt na mapie', looking: 'Szukam…',
  },
};
let lang = 'en';
const t = (key, ...args) => { const v = texts[lang][key]; return typeof v === 'function' ? v(...args) : v; };

function applyLanguage(code) {
  lang = texts[code] ? code : 'en';
  document.documentElement.lang = lang;
  for (const e of document.querySelectorAll('[data-t]')) e.textContent = t(e.dataset.t);
  for (const e of document.querySelectorAll('[data-t-placeholder]')) e.placeholder = t(e.dataset.tPlaceholder);
  if ($('wrong')) $('wrong').textContent = t('wrong');
}

// A number as the page prints it: to 0.1, with the decimal comma in Polish.
const tenth = (x) => { const s = x.toFixed(1); return lang === 'pl' ? s.replace('.', ',') : s; };

// Whole degrees as the console rounds a typed target: an exact half goes to the even neighbour,
// so that 40.5 typed here turns where 40.5 typed in the target box does.
function wholeDegrees(x) {
  const r = Math.round(x);
  return Math.abs(x - Math.trunc(x)) === 0.5 && r % 2 !== 0 ? r - 1 : r;
}

// ---- The dial ----

// A point at this radius in the direction of an azimuth: 0 up, growing clockwise.
function at(azimuth, radius, cx = 50, cy = 50) {
  const a = azimuth * Math.PI / 180;
  return [cx + radius * Math.sin(a), cy - radius * Math.cos(a)];
}

function element(name, attributes, parent) {
  const e = document.createElementNS(svg, name);
  for (const [k, v] of Object.entries(attributes)) e.setAttribute(k, v);
  parent.appendChild(e);
  return e;
}

function drawDial() {
  for (let a = 0; a < 360; a += 10) {
    const [x1, y1] = at(a, a % 30 ? 32.5 : 31);
    const [x2, y2] = at(a, 34);
    element('line', {x1, y1, x2, y2}, $('ticks'));
  }
  // Each point a disc of 13.8 units: 44 CSS px once the dial is 320 px wide, narrower than on a 360 px phone.
  for (const {label: name, degrees} of face.points) {
    const [x, y] = at(degrees, 42.9);
    const g = element('g', {class: 'point', id: 'point-' + name, tabindex: 0, role: 'button',
                            'aria-label': name + ' ' + degrees}, $('points'));
    element('circle', {cx: x, cy: y, r: 6.9}, g);
    element('text', {x, y: y - 0.2, 'text-anchor': 'middle'}, g).textContent = name;
    element('text', {x, y: y + 3.6, 'text-anchor': 'middle', class: 'deg'}, g).textContent = degrees;
    const press = () => send('/point', {degrees});
    g.addEventListener('click', press);
    g.addEventListener('keydown', (e) => { if (e.key === 'Enter' || e.key === ' ') { e.preventDefault(); press(); } });
  }
}

function setLine(id, azimuth, radius, cx, cy) {
  const [x, y] = at(azimuth, radius, cx, cy);
  const line = $(id);
  line.setAttribute('x2', x);
  line.setAttribute('y2', y);
}

// ---- Commands ----

function say(text) { $('message').textContent = text; }

// One POST; true when the console carried it out, otherwise the reason is shown.
async function send(path, parameters = {}) {
  say('');
  try {
    const response = await fetch(path + '?' + new URLSearchParams(parameters), {method: 'POST', credentials: 'same-origin'});
    if (response.status === 401) { location.reload(); return false; }
    const type = response.headers.get('Content-Type') || '';
    const answer = type.startsWith('application/json') ? await response.json() : {ok: false, error: await response.text()};
    if (!answer.ok) say(answer.error);
    return answer.ok;
  } catch (e) {
    say(t('unreachable'));
    return false;
  }
}

async function get(path) {
  const response = await fetch(path, {credentials: 'same-origin'});
  if (response.status === 401) { location.reload(); throw new Error('log in'); }
  return response.json();
}

// ---- What the state line says ----
// The console tells the target, the needle and Auto START; what happened is read from how they
// change: a target that empties with the antenna on it is an arrival, otherwise a stop.
const feedback = {text: '', sent: null, target: '', targetDegrees: null, needle: null};

function sentMove(degrees) { feedback.sent = degrees; }

function targetDegrees(view) {
  if (view.setPoint !== undefined) return view.setPoint;
  const n = parseFloat(view.target);
  return Number.isFinite(n) ? Math.min(wholeDegrees(n), 360) : null;
}

function answeringText(view) {
  const degrees = targetDegrees(view);
  const moving = feedback.needle !== null && Math.abs(view.needle - feedback.needle) >= 0.5;
  if (view.target !== '' && degrees !== null) {
    if (view.autoStart || moving || feedback.sent === degrees) feedback.text = t('turning', degrees);
    else feedback.text = t('pressStart', degrees);
  } else if (feedback.target !== '') {
    const was = feedback.targetDegrees;
    feedback.text = was !== null && wholeDegrees(view.needle) === was ? t('at', was) : t('stopped');
    feedback.sent = null;
  }
  feedback.target = view.target;
  feedback.targetDegrees = degrees;
  feedback.needle = view.needle;
  return feedback.text || t('answering');
}

// The console's reasons are English: the page says them in its own language.
function reasonText(view) {
  const port = /port (\S+)/.exec(view.reason || '');
  if (!port) return view.reason || t(view.state === 'lost' ? 'lost' : 'silent', '?');
  return t(view.state === 'lost' ? 'lost' : 'silent', port[1]);
}

let presets = [];
let lastView = null;
let pageDrawn = false;

function show(view) {
  lastView = view;
  const answering = view.state === 'answering';
  // A silent controller's reading means nothing: a plain dash, not a greyed number.
  $('azimuth').textContent = answering ? view.caption : '–';
  setLine('needle', view.needle, 34);
  if (view.setPoint !== undefined) setLine('setpoint', view.setPoint, 34);
  $('setpoint').setAttribute('visibility', view.setPoint !== undefined ? 'visible' : 'hidden');
  $('dial').classList.toggle('grey', !answering);
  const state = $('state');
  state.className = 'state ' + view.state;
  state.textContent = answering ? answeringText(view) : reasonText(view);
  state.dataset.state = view.state;
  $('auto-start').textContent = t(view.autoStart ? 'autoOn' : 'autoOff');
  $('auto-start').dataset.on = view.autoStart;
  if (document.activeElement !== $('target')) $('target').value = view.target;
  for (const p of presets) p.button.classList.toggle('lit', p.azimuth === view.caption);
  if (map.drawn) {
    setLine('map-heading', view.needle, 1000, 0, 0);
    if (view.setPoint !== undefined) setLine('map-target', view.setPoint, 1000, 0, 0);
    $('map-target').setAttribute('visibility', view.setPoint !== undefined ? 'visible' : 'hidden');
  }
  // The first view comes after the presets and the map: the page is then whole.
  if (!pageDrawn) { pageDrawn = true; performance.mark('kelvra-drawn'); }
}

let events = null;

function watch() {
  events = new EventSource('/events');
  events.onmessage = (e) => show(JSON.parse(e.data));
  events.onerror = () => {
    $('dial').classList.add('grey');
    $('azimuth').textContent = '–';
    $('state').className = 'state offline';
    $('state').textContent = t('offline');
  };
}

// Only the presets that the settings file names: an unnamed one reads "" at 0.
async function loadPresets() {
  const all = await get('/presets');
  all.forEach((p, i) => {
    if (p.text.trim() === '' && (p.azimuth === '0' || p.azimuth === '')) return;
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
    presets.push({button: b, azimuth: p.azimuth});
  });
}

// ---- The target box ----

// A target whose leading number has no digit ("", ".", "...", "..5") would read as 0 and turn
// the antenna to north: it is not sent, as the console itself refuses it.
async function start() {
  const target = $('target').value;
  if (!/^\.?[0-9]/.test(target)) {
    say(t('noTarget'));
    return;
  }
  const n = parseFloat(target);
  if (await send('/start', {target})) {
    sentMove(Math.min(wholeDegrees(n), 360));
    if (n > 360) say(t('capped', target));
  }
}

// The box takes what the window's box takes (face.target); whatever it refuses is named.
const refused = (text) => [...text].find((c) => !face.target.characters.includes(c));
function filterTarget(e) {
  if (!e.data) return;
  const box = e.target;
  const bad = refused(e.data);
  if (bad !== undefined) {
    e.preventDefault();
    say(t('digitsOnly', bad));
  } else if (box.value.length - (box.selectionEnd - box.selectionStart) + e.data.length > face.target.maxLength) {
    say(t('tooLong'));
  }
}

function cleanTarget() {
  const box = $('target');
  const clean = admitted(box.value).slice(0, face.target.maxLength);
  if (clean !== box.value) {
    const bad = refused(box.value);
    say(bad !== undefined ? t('digitsOnly', bad) : t('tooLong'));
    box.value = clean;
  }
}

// Ends the session on the console; the page then gives way to the login form.
async function logout() {
  try {
    await fetch('/logout', {method: 'POST', credentials: 'same-origin'});
  } catch (e) {
    say(t('unreachable'));
    return;
  }
  if (events) events.close();
  location.replace('/');
}

// ---- A station: what was typed, as the console understood it ----

let resolved = null; // {sp: bearing, lp: bearing}, what the turn buttons send
let asked = 0;

// With no Locator the empty box says how to set it, as the console's answer words it.
function showPaths(what, sp, lp, spDistance, lpDistance) {
  if (what === '' && map.error) what = map.error;
  resolved = sp === null ? null : {sp, lp};
  $('understood').textContent = what;
  $('bearing-sp').textContent = sp === null ? '–' : tenth(sp) + '°';
  $('bearing-lp').textContent = lp === null ? '–' : tenth(lp) + '°';
  $('distance-sp').textContent = spDistance === undefined ? '' : Math.round(spDistance) + ' km';
  $('distance-lp').textContent = lpDistance === undefined ? '' : Math.round(lpDistance) + ' km';
  $('turn-sp').disabled = $('turn-lp').disabled = sp === null;
  $('understood').classList.toggle('error', sp === null && what !== '');
  drawPaths(sp, spDistance);
}

// Degrees are read here, by the target box's rules: up to three digits and a point, a number
// above 360 capped to 360 as the window caps it.
function degreesTyped(text) {
  if (!/^[0-9]{0,3}(\.[0-9]*)?$/.test(text) || !/[0-9]/.test(text)) {
    showPaths(t('degreesBad', text), null, null);
    return;
  }
  const n = Math.min(parseFloat(text), 360);
  showPaths(parseFloat(text) > 360 ? t('degreesCapped', text) : t('degrees'), n, (n + 180) % 360);
}

async function lookUp() {
  const text = $('station').value.trim();
  const mine = ++asked;
  if (text === '') { showPaths('', null, null); return; }
  if (/^[0-9.]+$/.test(text)) { degreesTyped(text); return; }
  let answer;
  try {
    answer = await get('/station?' + new URLSearchParams({q: text}));
  } catch (e) {
    answer = {ok: false, error: t('unreachable')};
  }
  if (mine !== asked) return; // a later text was typed meanwhile
  if (!answer.ok) { showPaths(answer.error, null, null); return; }
  if (answer.kind === 'degrees') {
    showPaths(t('degrees'), answer.sp.bearing, (answer.sp.bearing + 180) % 360);
    return;
  }
  const what = answer.kind === 'call'
    ? answer.label + ': ' + t('zones', answer.continent, answer.cq, answer.itu)
    : t('locator', answer.label || text.toUpperCase());
  showPaths(what, answer.sp.bearing, answer.lp.bearing, answer.sp.distance, answer.lp.distance);
}

let typing = 0;
function typed() {
  clearTimeout(typing);
  showPaths('', null, null); // nothing stale shown while typing
  typing = setTimeout(lookUp, 250);
}

async function turn(path) {
  if (!resolved) return;
  const degrees = wholeDegrees(resolved[path]);
  if (await send('/start', {target: String(degrees)})) sentMove(degrees);
}

// ---- The map: azimuthal equidistant, centred on the station, 1000 units to the antipode ----

const map = {drawn: false, radius: 20015.1, error: ''};

async function loadMap() {
  let answer;
  try {
    answer = await get('/map');
  } catch (e) {
    return;
  }
  if (!answer.land) {
    $('map').setAttribute('hidden', ''); // an SVG element has no hidden property
    map.error = answer.error || '';
    showPaths('', null, null);
    return;
  }
  map.radius = answer.radius;
  $('land').setAttribute('d', answer.land);
  for (const km of [5000, 10000, 15000])
    element('circle', {r: km / map.radius * 1000}, $('rings'));
  map.drawn = true;
  $('map').addEventListener('click', mapTapped);
  if (lastView) show(lastView);
}

function drawPaths(sp, distance) {
  const shown = sp !== null && map.drawn;
  for (const id of ['map-sp', 'map-lp', 'map-lp-back', 'map-station'])
    $(id).setAttribute('visibility', shown ? 'visible' : 'hidden');
  if (!shown) return;
  // Every great circle through the centre is a straight line: the short path runs out to the
  // station; the long path leaves the other way, reaches the antipode (the rim) and comes back
  // in from the opposite rim to the station.
  const r = distance === undefined ? 1000 : Math.min(distance / map.radius * 1000, 1000);
  setLine('map-sp', sp, r, 0, 0);
  setLine('map-lp', sp + 180, 1000, 0, 0);
  const [rx, ry] = at(sp, 1000, 0, 0);
  const [sx, sy] = at(sp, r, 0, 0);
  const back = $('map-lp-back');
  back.setAttribute('x1', rx); back.setAttribute('y1', ry); back.setAttribute('x2', sx); back.setAttribute('y2', sy);
  $('map-station').setAttribute('cx', sx);
  $('map-station').setAttribute('cy', sy);
}

// A tap shows the point's bearing, as a typed station does; turn-sp then moves.
function mapTapped(e) {
  const p = new DOMPoint(e.clientX, e.clientY).matrixTransform($('map').getScreenCTM().inverse());
  const r = Math.hypot(p.x, p.y);
  if (r > 1000) return;
  const bearing = (Math.atan2(p.x, -p.y) * 180 / Math.PI + 360) % 360;
  const distance = r / 1000 * map.radius;
  $('station').value = '';
  ++asked;
  showPaths(t('mapPoint'), bearing, (bearing + 180) % 360, distance, 2 * map.radius - distance);
}

// ---- Start ----

async function page() {
  $('target').addEventListener('beforeinput', filterTarget);
  $('target').addEventListener('input', cleanTarget);
  $('target').addEventListener('keydown', (e) => { if (e.key === 'Enter') { e.preventDefault(); start(); } });
  $('start').addEventListener('click', start);
  $('stop').addEventListener('click', () => send('/stop').then((ok) => { if (ok) feedback.text = t('stopped'); }));
  $('logout').addEventListener('click', logout);
  $('station').addEventListener('input', typed);
  $('station').addEventListener('keydown', (e) => { if (e.key === 'Enter') { clearTimeout(typing); lookUp(); } });
  $('turn-sp').addEventListener('click', () => turn('sp'));
  $('turn-lp').addEventListener('click', () => turn('lp'));
  // A button that names a command posts it by that name: the console knows what it does.
  for (const b of document.querySelectorAll('button[data-verb]')) {
    b.addEventListener('click', () => send('/' + b.dataset.verb));
  }
  try {
    face = await get('/face');
    $('target').maxLength = face.target.maxLength;
    drawDial();
    const config = await get('/config');
    applyLanguage(config.lang);
    $('park').hidden = !config.park;
  } catch (e) {
    if (e.message === 'log in') return;
  }
  await Promise.all([loadPresets(), loadMap()]);
  watch();
}

if ($('dial')) page();
else applyLanguage(((navigator.languages || [navigator.language]).find((l) => /^(pl|en)\b/i.test(l)) || 'en').slice(0, 2).toLowerCase());
