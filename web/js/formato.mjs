// Presentación de valores y orden por instante: funciones puras que usa toda la página.
export const esNumero = (v) => typeof v === 'number' && Number.isFinite(v);
export const fmtNum = (v) => (esNumero(v) ? v.toFixed(1) : '—');
export const entero = (v) => (esNumero(v) ? String(v) : '—');
export const fmtHora = (t) => (t ? String(t).replace('T', ' ').replace('Z', ' Z') : '—');
export const p50p95 = (e) => (e ? fmtNum(e.mediana_ms) + '/' + fmtNum(e.p95_ms) : '—');
export const NOMBRES_DESTINO = { erp: 'ERP', estatico: 'CSS estático', google: 'Google', cloudflare: 'Cloudflare' };
export const nombreDestino = (k) => (Object.prototype.hasOwnProperty.call(NOMBRES_DESTINO, k) ? NOMBRES_DESTINO[k] : k);
export const vacio = (v) => v === undefined || v === null || v === '';

// Orden por `inicio_utc`: el texto con la fracción completada a nueve cifras, así "…:05Z" queda
// antes que "…:05.2Z", como en el tiempo (el texto tal cual los invertiría). Array.sort es
// estable: a igual instante se conserva el orden del informe.
export const claveTiempo = (t) => String(t || '').replace(/(?:\.(\d+))?Z$/, (_, f) => '.' + (f || '').padEnd(9, '0') + 'Z');
export function porInicio(a, b) {
  const x = claveTiempo(a.inicio_utc), y = claveTiempo(b.inicio_utc);
  return x < y ? -1 : x > y ? 1 : 0;
}

// Milisegundos desde la época de un instante RFC 3339 en UTC (fracción hasta nanosegundos).
export function msUTC(t) {
  const m = /^(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2})(?:\.(\d+))?Z$/.exec(t || '');
  if (!m) return NaN;
  const frac = m[2] ? '.' + (m[2] + '00').slice(0, 3) : '';
  return Date.parse(m[1] + frac + 'Z');
}

export const cero = (v) => (esNumero(v) ? v : 0);
export const lista = (v) => (Array.isArray(v) ? v : []);
