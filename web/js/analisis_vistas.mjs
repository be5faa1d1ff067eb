// Líneas del resumen de un análisis de ingreso y vistas y los filtros de su secuencia.
import { cero, esNumero, fmtNum, lista } from './formato.mjs';

export const PASOS_INGRESO = ['entrada_v4', 'login_pagina', 'optica_pagina', 'optica_post', 'optica_auth', 'login_post', 'inicio_menu'];

// La petición con el mayor valor del campo (la primera del informe si hay empate).
export function mayor(peticiones, campo, filtro) {
  let elegida = null;
  for (const p of peticiones) {
    if (!p || !esNumero(p[campo]) || (filtro && !filtro(p))) continue;
    if (!elegida || p[campo] > elegida[campo]) elegida = p;
  }
  return elegida;
}

export function lineasResumen(a, r) {
  const peticiones = lista(r.peticiones);
  const lineas = ['Sesión ' + a.sesion + ' · ' + a.estado + ' · ' + a.enlace_declarado];
  const pl = a.paso_mas_lento;
  lineas.push(pl ? 'Paso con mayor mediana de duración observable: ' + pl.paso + ' · ' + fmtNum(pl.mediana_ms) + ' ms'
    : 'Sin mediana de duración completa por paso');
  const vl = a.vista_mas_lenta;
  lineas.push(vl ? 'Vista con mayor mediana: ' + vl.vista + ' · ' + fmtNum(vl.mediana_ms) + ' ms (' + vl.medida + ')'
    : 'Sin vista medible');
  const maximos = [
    ['primera_respuesta_ms', (p) => PASOS_INGRESO.includes(p.paso),
      'Mayor espera hasta primera respuesta en ingreso: ', 'Sin primera respuesta medible para pasos de ingreso'],
    ['primera_respuesta_ms', (p) => p.tipo === 'xmlhttprequest',
      'AJAX con mayor primera respuesta observada: ', 'Sin primera respuesta AJAX medible'],
    ['primera_respuesta_ms', null,
      'Mayor primera respuesta observada (todos los pasos): ', 'Sin primera respuesta observada'],
    ['duracion_ms', null,
      'Mayor duración completa observable: ', 'Sin duración completa observable (no se sustituye por la espera a primera respuesta)'],
  ];
  for (const [campo, filtro, con, sin] of maximos) {
    const p = mayor(peticiones, campo, filtro);
    lineas.push(p ? con + p.paso + ' · ' + fmtNum(p[campo]) + ' ms' : sin);
  }
  lineas.push('Red, TLS, colas y aplicación pueden contribuir. Una espera elevada o respuestas escalonadas no demuestran contención en session_start().');
  lineas.push('Cobertura: ' + peticiones.length + ' peticiones, ' + lista(r.navegaciones).length + ' navegaciones, ' +
    cero(r.pedidos_incompletos) + ' incompletas y ' + (cero(r.pedidos_omitidos) + cero(r.navegaciones_omitidas)) + ' omitidas.');
  for (const v of lista(a.vistas)) {
    for (const ev of lista(v.evidencias)) lineas.push(v.vista + ': ' + ev);
  }
  lineas.push(...lista(a.notas));
  return lineas;
}

export const FILTROS_LINEA = {
  todos: () => true,
  documento: (p) => p.tipo === 'main_frame' || p.tipo === 'documento',
  ajax: (p) => p.tipo === 'xmlhttprequest' || p.tipo === 'ajax',
  lentas: (p) => (esNumero(p.duracion_ms) && p.duracion_ms >= 10000) ||
    (esNumero(p.primera_respuesta_ms) && p.primera_respuesta_ms >= 10000),
};
