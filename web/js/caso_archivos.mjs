// Caso de soporte: qué es cada archivo (por su contenido) y cuáles se usan juntos.
import { esNumero, fmtNum, lista } from './formato.mjs';
import { LIMITE_CSV, LIMITE_RED, LIMITE_VISTAS, MIB, MSG_ARCHIVO, MSG_REPORTE_RED } from './limites.mjs';

export const CASO_CABECERA_APACHE = 'utc_minuto,paso,metodo,conteo,medidos,mayor_60s,mediana_ms,p95_ms,max_ms';
export const CASO_CABECERA_FPM = 'utc_minuto,clase,conteo';
export const CASO_COLUMNAS_TELEMETRIA = ['timestamp_utc', 'boot_id', 'TcpExt_ListenDrops', 'TcpExt_ListenOverflows', 'TcpExt_TCPSynRetrans'];
export const CASO_TIPOS = {
  red: 'Corrida de red',
  vistas: 'Reporte de ingreso y vistas',
  telemetria: 'Telemetría del servidor (CSV)',
  apache: 'Agregado Apache (CSV)',
  fpm: 'Agregado PHP-FPM (CSV)',
};
export const CASO_LECTURA_MAX = 8 * MIB; // el mayor de los límites: un archivo mayor solo se mira al principio
export const CASO_CABEZA = 65536;

export const casoCorto = (codigo) => String(codigo || '').slice(0, 6);
export const casoConSigno = (v) => (esNumero(v) ? (v > 0 ? '+' : '') + fmtNum(v) : '—');
// Milisegundos desde la época de un instante RFC 3339 (Z o desfase), fracción hasta nanosegundos.
export function casoMs(t) {
  const m = /^(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2})(?:\.(\d+))?(Z|[+-]\d{2}:\d{2})$/i.exec(String(t || ''));
  if (!m) return NaN;
  return Date.parse(m[1] + m[3].toUpperCase()) + (m[2] ? Number('0.' + m[2]) * 1000 : 0);
}

// Campos de una línea CSV (comillas dobles, "" dentro); null si está mal entrecomillada.
export function casoCamposCSV(linea) {
  const campos = [];
  let i = 0;
  for (;;) {
    let campo = '';
    if (linea[i] === '"') {
      i += 1;
      for (;;) {
        const j = linea.indexOf('"', i);
        if (j < 0) return null;
        campo += linea.slice(i, j);
        i = j + 1;
        if (linea[i] !== '"') break;
        campo += '"';
        i += 1;
      }
      if (i < linea.length && linea[i] !== ',') return null;
    } else {
      const j = linea.indexOf(',', i);
      const fin = j < 0 ? linea.length : j;
      campo = linea.slice(i, fin);
      if (campo.includes('"')) return null;
      i = fin;
    }
    campos.push(campo);
    if (i >= linea.length) return campos;
    i += 1; // la coma
  }
}

// Qué es un archivo, por su contenido: {tipo, datos o texto} o {motivo} (con tipo si se
// reconoció pero no cabe en su límite).
export async function casoReconocer(archivo) {
  const base = { archivo, nombre: archivo.name };
  if (archivo.size === 0) return { ...base, motivo: 'Archivo vacío.' };
  const completo = archivo.size <= CASO_LECTURA_MAX;
  let texto;
  try {
    const bytes = await (completo ? archivo : archivo.slice(0, CASO_CABEZA)).arrayBuffer();
    texto = new TextDecoder('utf-8', { ignoreBOM: true }).decode(bytes);
  } catch (e) {
    return { ...base, motivo: 'No se pudo leer el archivo.' };
  }
  const sinMarca = texto.replace(/^\uFEFF/, '');
  if (/^[{[]/.test(sinMarca.trimStart())) return casoReconocerJSON(base, sinMarca, completo);
  const salto = sinMarca.search(/\r?\n/);
  const campos = casoCamposCSV(salto < 0 ? sinMarca : sinMarca.slice(0, salto));
  let tipo = '';
  if (campos && campos.join(',') === CASO_CABECERA_APACHE) tipo = 'apache';
  else if (campos && campos.join(',') === CASO_CABECERA_FPM) tipo = 'fpm';
  else if (campos && CASO_COLUMNAS_TELEMETRIA.every((c) => campos.includes(c))) tipo = 'telemetria';
  if (!tipo) {
    return { ...base, motivo: campos && campos.length > 1
      ? 'CSV con una cabecera que no es de telemetría, Apache ni PHP-FPM («' + campos.slice(0, 3).join(',').slice(0, 60) + '…»).'
      : 'No es un informe JSON ni un CSV con una cabecera conocida.' };
  }
  if (archivo.size > LIMITE_CSV) return { ...base, tipo, motivo: MSG_ARCHIVO };
  return { ...base, tipo, texto };
}

export function casoReconocerJSON(base, texto, completo) {
  let datos = null;
  let esquema;
  if (completo) {
    try {
      datos = JSON.parse(texto);
    } catch (e) {
      return { ...base, motivo: 'JSON ilegible: no se puede leer como informe.' };
    }
    esquema = datos && typeof datos === 'object' && !Array.isArray(datos) ? datos.esquema : undefined;
  } else {
    const m = /"esquema"\s*:\s*"([^"\\]*)"/.exec(texto);
    esquema = m ? m[1] : undefined;
  }
  const tamano = base.archivo.size;
  if (esquema === 'quelmar/2') {
    return tamano > LIMITE_RED ? { ...base, tipo: 'red', motivo: MSG_REPORTE_RED } : { ...base, tipo: 'red', datos };
  }
  if (esquema === 'quelmar/vista/1') {
    return tamano > LIMITE_VISTAS ? { ...base, tipo: 'vistas', motivo: MSG_ARCHIVO } : { ...base, tipo: 'vistas', datos };
  }
  if (!completo) return { ...base, motivo: 'Mayor que 8 MiB y sin el esquema de un informe de red ni de ingreso.' };
  return { ...base, motivo: typeof esquema === 'string'
    ? 'JSON con un esquema que no es de red ni de ingreso («' + esquema.slice(0, 40) + '»).'
    : 'JSON sin el esquema de un informe de red ni de ingreso.' };
}

// Sesión del caso (la de la mayoría de los informes; a igualdad, la del primero) y uso de cada
// archivo: los de otra sesión y los CSV repetidos se listan pero no se mezclan.
export function casoAgrupar(items) {
  const informes = items.filter((it) => !it.motivo && (it.tipo === 'red' || it.tipo === 'vistas'));
  const cuentas = new Map();
  for (const it of informes) {
    const s = String(it.datos.sesion);
    cuentas.set(s, (cuentas.get(s) || 0) + 1);
  }
  let sesion = null;
  let mayor = 0;
  for (const [s, n] of cuentas) if (n > mayor) [sesion, mayor] = [s, n];
  const vistos = new Set();
  for (const it of items) {
    if (it.motivo) continue;
    if (it.datos) {
      if (String(it.datos.sesion) !== sesion) it.otraSesion = String(it.datos.sesion);
    } else if (vistos.has(it.tipo)) {
      it.repetido = true;
    }
    vistos.add(it.tipo);
  }
  const usados = (tipo) => items.filter((it) => it.tipo === tipo && !it.motivo && !it.otraSesion && !it.repetido);
  const caso = {
    sesion, items, redes: usados('red'), vistas: usados('vistas'),
    telemetria: usados('telemetria')[0] || null, apache: usados('apache')[0] || null, fpm: usados('fpm')[0] || null,
  };
  if (caso.telemetria && !caso.redes.length) caso.telemetria.sinUso = 'falta una corrida de red con la que cruzarla.';
  for (const it of [caso.apache, caso.fpm]) if (it && !caso.vistas.length) it.sinUso = 'falta un reporte de ingreso con el que cruzarlo.';
  return caso;
}

export function casoUso(it, sesion) {
  if (it.motivo) return (it.tipo ? 'Rechazado: ' : 'No reconocido: ') + it.motivo;
  if (it.otraSesion) return 'Otra sesión (' + it.otraSesion + '): no se mezcla con la del caso (' + sesion + ').';
  if (it.repetido) return 'Ya hay un archivo de este tipo en el caso; este no se usa.';
  if (it.sinUso) return 'Sin análisis aplicable: ' + it.sinUso;
  return 'Se analiza.';
}

// Tipo de enlace de una corrida para sus etiquetas: el de sus ciclos si es uno solo.
export function casoEnlaceRed(r) {
  const tipos = new Set(lista(r.ciclos).map((c) => c && c.red && c.red.tipo).filter(Boolean));
  return tipos.size === 1 ? [...tipos][0] : tipos.size ? 'mixta' : 'sin tipo';
}
export const casoNombreRed = (it) => 'Red ' + casoEnlaceRed(it.datos) + ' · ' + casoCorto(it.datos.corrida);
export const casoNombreVistas = (informe) => 'Ingreso ' + (informe.enlace_declarado || '') + ' · ' + casoCorto(informe.corrida);
