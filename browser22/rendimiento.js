// Resumen del rendimiento de la carga de la página de arriba: 20 campos separados por "|".
// Cuerpo de una función con un argumento, `origen` (el origen https del ERP). Solo lee las
// entradas de tiempos del navegador: nunca el contenido de la página, los nombres de los
// recursos, la consulta, las cookies ni el almacenamiento, y no envía nada.
'use strict';
var MAX_MS = 7200000;
var MAX_ENTERO = 9007199254740991;
var MAX_RECURSOS = 3000;
var MAX_SERVER_TIMING = 100;

if (window !== window.top) return '';
if (location.origin !== origen) return '';
if (location.pathname !== '/v4' && location.pathname.indexOf('/v4/') !== 0) return '';
var navs = performance.getEntriesByType('navigation');
if (!navs || navs.length === 0) return '';
var nav = navs[0];

function esNumero(v) {
  return typeof v === 'number' && isFinite(v);
}
// Un tiempo finito entre 0 y 7.200.000 ms, redondeado a dos decimales; si no, "-".
function tiempo(v) {
  if (!esNumero(v) || v < 0 || v > MAX_MS) return '-';
  return String(Math.round(v * 100) / 100);
}
// b − a, solo cuando a ≥ 0 y b > a.
function diferencia(a, b) {
  if (!esNumero(a) || !esNumero(b) || a < 0 || !(b > a)) return '-';
  return tiempo(b - a);
}
function positivo(v) {
  return esNumero(v) && v > 0 ? tiempo(v) : '-';
}
function enteroSeguro(v) {
  return typeof v === 'number' && Number.isSafeInteger(v) && v >= 0;
}
// Clase del recurso según quién lo pidió.
function clase(tipo) {
  switch (tipo) {
    case 'script': return 1;
    case 'css': case 'link': return 2;
    case 'img': case 'image': return 3;
    case 'font': return 4;
    case 'fetch': case 'xmlhttprequest': return 5;
    case 'audio': case 'video': case 'track': return 6;
    default: return 7;
  }
}

var recursos = performance.getEntriesByType('resource');
var n = Math.min(recursos.length, MAX_RECURSOS);
var transferidos = 0, codificados = 0, observables = 0, errores = 0;
var finUltimo = -1, lentoMs = -1, lentoClase = 0, ajax = 0, ajaxMax = -1;
for (var i = 0; i < n; i++) {
  var r = recursos[i];
  var k = clase(r.initiatorType);
  if (enteroSeguro(r.transferSize)) transferidos = Math.min(MAX_ENTERO, transferidos + r.transferSize);
  if (enteroSeguro(r.encodedBodySize)) codificados = Math.min(MAX_ENTERO, codificados + r.encodedBodySize);
  var estado = r.responseStatus;
  if (typeof estado === 'number' && Number.isInteger(estado) && estado >= 100 && estado <= 599) {
    observables++;
    if (estado >= 400) errores++;
  }
  if (k === 5) ajax++;
  if (tiempo(r.duration) === '-') continue;
  if (esNumero(r.startTime) && r.startTime >= 0) finUltimo = Math.max(finUltimo, r.startTime + r.duration);
  if (r.duration > lentoMs) {
    lentoMs = r.duration;
    lentoClase = k;
  }
  if (k === 5 && r.duration > ajaxMax) ajaxMax = r.duration;
}

var servidorTipo = 0, servidorMs = '-';
var declarados = Array.isArray(nav.serverTiming) ? nav.serverTiming.slice(0, MAX_SERVER_TIMING) : [];
var etiquetas = ['total', 'server', 'app'];
for (var e = 0; e < etiquetas.length && servidorTipo === 0; e++) {
  for (var j = 0; j < declarados.length; j++) {
    if (declarados[j].name === etiquetas[e] && tiempo(declarados[j].duration) !== '-') {
      servidorTipo = e + 1;
      servidorMs = tiempo(declarados[j].duration);
      break;
    }
  }
}

var conTLS = esNumero(nav.secureConnectionStart) && nav.secureConnectionStart > 0;
var carga = esNumero(nav.loadEventEnd) && nav.loadEventEnd > 0 ? nav.loadEventEnd : -1;
var ahora = performance.now();
var quietud = '-';
if (carga > 0 && ahora >= Math.max(carga, finUltimo)) quietud = tiempo(ahora - Math.max(carga, finUltimo));

return [
  '1',
  diferencia(nav.domainLookupStart, nav.domainLookupEnd),
  conTLS ? diferencia(nav.connectStart, nav.secureConnectionStart) : diferencia(nav.connectStart, nav.connectEnd),
  conTLS ? diferencia(nav.secureConnectionStart, nav.connectEnd) : '-',
  positivo(nav.responseStart),
  positivo(nav.domContentLoadedEventEnd),
  positivo(nav.loadEventEnd),
  quietud,
  String(n),
  String(transferidos),
  String(codificados),
  String(observables),
  String(errores),
  recursos.length >= MAX_RECURSOS ? '1' : '0',
  String(lentoClase),
  lentoClase === 0 ? '-' : tiempo(lentoMs),
  String(ajax),
  ajaxMax < 0 ? '-' : tiempo(ajaxMax),
  String(servidorTipo),
  servidorMs
].join('|');
