// Caso de soporte: dibujo de la línea de tiempo (SVG de la página, sin recursos de fuera) y su
// manejo con puntero, rueda y teclado.
// Parte del guion de la página (web/partes.cmake): comparte el ámbito de las demás.

const CASO_ETIQUETAS = 178; // ancho de la columna de nombres de carril
const CASO_DERECHA = 12;
const CASO_EJE = 30;
const CASO_ALTOS = { fases: 46, vistas: 32, barras: 40 };
const CASO_PASOS_EJE = [1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600, 7200, 10800, 21600, 43200, 86400,
  172800, 604800, 2592000, 7776000, 15552000, 31536000].map((s) => s * 1000);
const linea = { modelo: null, r0: 0, r1: 1, ancho: 800, alto: 100, posiciones: [], foco: [], carrilFoco: -1, arrastre: null, pendiente: 0 };

const casoAltoCarril = (c) => (c.tipo === 'intervalos' ? Math.max(34, 10 + c.filas * 9) : CASO_ALTOS[c.tipo]);
const casoX = (t) => CASO_ETIQUETAS + ((t - linea.r0) / (linea.r1 - linea.r0)) * (linea.ancho - CASO_ETIQUETAS - CASO_DERECHA);
const casoT = (x) => linea.r0 + ((x - CASO_ETIQUETAS) / (linea.ancho - CASO_ETIQUETAS - CASO_DERECHA)) * (linea.r1 - linea.r0);
const casoR = (x, y, w, h) => 'M' + x.toFixed(1) + ' ' + y.toFixed(1) + 'h' + w.toFixed(1) + 'v' + h.toFixed(1) + 'h' + (-w).toFixed(1) + 'z';

function casoEtiquetaEje(ms, paso) {
  const iso = new Date(ms).toISOString();
  if (paso >= 86400000) return iso.slice(0, 10);
  const hora = paso >= 60000 ? iso.slice(11, 16) : iso.slice(11, 19);
  return linea.r1 - linea.r0 > 86400000 ? iso.slice(5, 10) + ' ' + hora : hora;
}

// Trazos de los elementos visibles de un carril: {color: d}, y cuántos se dibujaron.
function casoTrazos(c, arriba, alto) {
  const trazos = {};
  const sumar = (color, d) => { trazos[color] = (trazos[color] || '') + d; };
  let visibles = 0;
  const maximo = c.tipo === 'fases' ? Math.max(1, ...c.elementos.map((e) => e.fases.reduce((s, v) => s + v, 0)))
    : c.tipo === 'barras' ? Math.max(1e-9, ...c.elementos.map((e) => e.valor)) : 1;
  for (const e of c.elementos) {
    if (e.t1 < linea.r0 || e.t0 > linea.r1) continue;
    visibles += 1;
    const x0 = casoX(e.t0);
    const w = Math.max(c.tipo === 'fases' ? 2 : 1.5, Math.min(c.tipo === 'fases' ? 12 : Infinity, casoX(e.t1) - x0));
    if (c.tipo === 'fases') {
      let base = arriba + alto - 3;
      e.fases.forEach((v, i) => {
        const h = (v / maximo) * (alto - 12);
        if (h <= 0) return;
        base -= h;
        sumar(CASO_FASES[i][2], casoR(x0, base, w, h));
      });
      if (e.fallo) sumar('#b42318', 'M' + (x0 + w / 2 - 4).toFixed(1) + ' ' + (arriba + 2) + 'h8l-4 6z');
    } else if (c.tipo === 'intervalos') {
      sumar(CASO_COLORES_PETICION[e.clase], casoR(x0, arriba + 5 + e.fila * 9, w, 7));
    } else if (c.tipo === 'vistas') {
      sumar('#1e7a46', casoR(x0, arriba + 6, w, alto - 12));
    } else {
      const h = e.valor > 0 ? Math.max(1, (e.valor / maximo) * (alto - 8)) : 0;
      if (h > 0) sumar(c.color, casoR(x0, arriba + alto - 3 - h, Math.max(1.5, w - 1), h));
    }
  }
  return { trazos, visibles, maximo };
}

function casoDibujarCarril(c, i, arriba) {
  const alto = casoAltoCarril(c);
  const g = elementoSVG('g', {
    class: 'caso-carril', tabindex: 0, role: 'group', 'data-carril': i, 'data-tipo': c.tipo, 'data-elementos': c.elementos.length,
    'aria-label': c.grupo + ' · ' + c.nombre + ': ' + c.elementos.length + ' elementos; las flechas los recorren',
  });
  g.appendChild(elementoSVG('rect', { class: 'caso-fondo', x: 0.5, y: arriba + 0.5, width: linea.ancho - 1, height: alto - 1,
    fill: i % 2 ? '#ffffff' : '#f3f6fa', stroke: '#e1e7ef' }));
  g.appendChild(elementoSVG('text', { x: 8, y: arriba + 14, 'font-size': 10, fill: '#52606f' }, c.grupo));
  const { trazos, visibles, maximo } = casoTrazos(c, arriba, alto);
  g.appendChild(elementoSVG('text', { x: 8, y: arriba + 27, 'font-size': 11, 'font-weight': 600, fill: '#1b2633' }, c.nombre));
  if (c.tipo === 'fases' || c.tipo === 'barras') {
    g.appendChild(elementoSVG('text', { x: CASO_ETIQUETAS - 6, y: arriba + alto - 5, 'font-size': 9, 'text-anchor': 'end', fill: '#52606f' },
      'máx ' + (Number.isInteger(maximo) ? maximo : fmtNum(maximo))));
  }
  g.setAttribute('data-visibles', visibles);
  for (const [color, d] of Object.entries(trazos)) g.appendChild(elementoSVG('path', { d, fill: color, class: 'caso-trazo' }));
  if (esNumero(c.casa) && c.casa >= linea.r0 && c.casa <= linea.r1) {
    const x = casoX(c.casa);
    g.appendChild(elementoSVG('line', { class: 'caso-casa', x1: x, x2: x, y1: arriba + 1, y2: arriba + alto - 1, stroke: '#1e7a46', 'stroke-width': 2, 'stroke-dasharray': '4 2' }));
    if (c.tipo === 'intervalos') g.appendChild(elementoSVG('text', { x: x + 4, y: arriba + alto - 3, 'font-size': 9, fill: '#1e7a46' }, 'pantalla de inicio'));
  }
  g.addEventListener('focus', () => casoEnfocarCarril(i));
  g.addEventListener('keydown', casoTeclaCarril);
  return { g, alto };
}

function casoDibujar() {
  linea.pendiente = 0;
  const svg = $('casoSVG');
  const m = linea.modelo;
  if (!m) return;
  const foco = document.activeElement && document.activeElement.closest ? document.activeElement.closest('.caso-carril') : null;
  linea.ancho = Math.max(640, Math.floor($('casoLienzo').clientWidth || 800));
  const nodos = [elementoSVG('title', {}, 'Línea de tiempo del caso de soporte en UTC')];
  // Eje con marcas de tiempo a no menos de 90 px.
  const util = linea.ancho - CASO_ETIQUETAS - CASO_DERECHA;
  const paso = CASO_PASOS_EJE.find((p) => (p / (linea.r1 - linea.r0)) * util >= 90) || CASO_PASOS_EJE[CASO_PASOS_EJE.length - 1];
  const eje = [];
  let y = CASO_EJE;
  linea.posiciones = m.carriles.map((c) => {
    const alto = casoAltoCarril(c);
    const p = [y, alto];
    y += alto;
    return p;
  });
  linea.alto = y + 4;
  for (let t = Math.ceil(linea.r0 / paso) * paso; t <= linea.r1; t += paso) {
    const x = casoX(t);
    eje.push(elementoSVG('line', { x1: x, x2: x, y1: CASO_EJE - 6, y2: linea.alto - 4, stroke: '#dfe6ee', 'stroke-width': 1 }));
    // La etiqueta se alinea a la derecha junto al borde para no quedar cortada.
    const borde = x > linea.ancho - 40;
    eje.push(elementoSVG('text', { x: borde ? linea.ancho - 2 : x, y: CASO_EJE - 10, 'font-size': 10, 'text-anchor': borde ? 'end' : 'middle', fill: '#52606f' },
      casoEtiquetaEje(t, paso)));
  }
  nodos.push(elementoSVG('text', { x: 8, y: CASO_EJE - 10, 'font-size': 10, 'font-weight': 600, fill: '#52606f' }, 'UTC'));
  m.carriles.forEach((c, i) => nodos.push(casoDibujarCarril(c, i, linea.posiciones[i][0]).g));
  nodos.push(...eje);
  nodos.push(elementoSVG('rect', { id: 'casoMarca', x: 0, y: 0, width: 0, height: 0, fill: 'none', stroke: '#1b2633', 'stroke-width': 1.5, visibility: 'hidden' }));
  nodos.push(elementoSVG('rect', { id: 'casoSeleccion', x: 0, y: CASO_EJE, width: 0, height: linea.alto - CASO_EJE, fill: 'rgba(18,100,191,.15)', stroke: '#1264bf', visibility: 'hidden' }));
  svg.setAttribute('viewBox', '0 0 ' + linea.ancho + ' ' + linea.alto);
  svg.setAttribute('width', linea.ancho);
  svg.setAttribute('height', linea.alto);
  svg.replaceChildren(...nodos);
  if (foco) {
    const g = svg.querySelector('.caso-carril[data-carril="' + foco.getAttribute('data-carril') + '"]');
    if (g) g.focus({ preventScroll: true });
  } else if (linea.carrilFoco >= 0) {
    casoMostrarElemento(linea.carrilFoco, linea.foco[linea.carrilFoco], false);
  }
  if (window.performance && performance.mark) performance.mark('caso-linea-dibujada');
}

function casoPedirDibujo() {
  if (!linea.pendiente) linea.pendiente = requestAnimationFrame(casoDibujar);
}

// Rango visible: [a, b] dentro de lo que abarca el caso, con un mínimo de un segundo.
function casoRango(a, b) {
  const m = linea.modelo;
  const total = m.t1 - m.t0;
  let ancho = Math.min(total, Math.max(1000, b - a));
  let r0 = Math.min(Math.max(m.t0, a), m.t1 - ancho);
  if (!Number.isFinite(r0)) r0 = m.t0;
  if (ancho <= 0) ancho = 1000;
  linea.r0 = r0;
  linea.r1 = r0 + ancho;
  casoPedirDibujo();
}
const casoZoom = (factor, centro) => {
  const c = centro === undefined ? (linea.r0 + linea.r1) / 2 : centro;
  casoRango(c - ((c - linea.r0) * factor), c + ((linea.r1 - c) * factor));
};
const casoDesplazar = (fraccion) => {
  const d = (linea.r1 - linea.r0) * fraccion;
  casoRango(linea.r0 + d, linea.r1 + d);
};
const casoTodo = () => casoRango(linea.modelo.t0, linea.modelo.t1);

// Muestra un elemento: marca, globo y la línea de estado para lectores de pantalla.
function casoMostrarElemento(i, j, anunciar) {
  const c = linea.modelo.carriles[i];
  const e = c && c.elementos[j];
  const marca = $('casoMarca');
  if (!e || !marca) return;
  linea.carrilFoco = i;
  linea.foco[i] = j;
  const [arriba, alto] = linea.posiciones[i];
  const x0 = casoX(e.t0);
  const w = Math.max(4, casoX(e.t1) - x0);
  const y0 = c.tipo === 'intervalos' ? arriba + 3 + e.fila * 9 : arriba + 1;
  const h = c.tipo === 'intervalos' ? 11 : alto - 2;
  const visible = e.t1 >= linea.r0 && e.t0 <= linea.r1;
  Object.entries({ x: x0 - 2, y: y0, width: w + 4, height: h, visibility: visible ? 'visible' : 'hidden' }).forEach(([k, v]) => marca.setAttribute(k, v));
  const globo = $('casoGlobo');
  globo.replaceChildren(...e.texto.map((t) => casoElemento('p', '', t)));
  globo.hidden = !visible;
  const escala = ($('casoSVG').getBoundingClientRect().width || linea.ancho) / linea.ancho;
  const izquierda = Math.min(Math.max(0, (x0 + w + 8) * escala), Math.max(0, linea.ancho * escala - 260));
  globo.style.left = izquierda + 'px';
  globo.style.top = Math.max(0, (y0 + h + 4) * escala) + 'px';
  if (anunciar) $('casoDetalle').textContent = e.texto.join(' · ');
}

function casoOcultarGlobo() {
  $('casoGlobo').hidden = true;
  const marca = $('casoMarca');
  if (marca) marca.setAttribute('visibility', 'hidden');
}

// Primer elemento visible de un carril, o el más cercano en el tiempo a `t`.
function casoCercano(c, t) {
  let mejor = 0;
  let distancia = Infinity;
  c.elementos.forEach((e, j) => {
    const d = t < e.t0 ? e.t0 - t : t > e.t1 ? t - e.t1 : 0;
    if (d < distancia) [mejor, distancia] = [j, d];
  });
  return mejor;
}

function casoEnfocarCarril(i) {
  const c = linea.modelo.carriles[i];
  let j = linea.foco[i];
  if (j === undefined || c.elementos[j].t1 < linea.r0 || c.elementos[j].t0 > linea.r1) j = casoCercano(c, linea.r0);
  casoMostrarElemento(i, j, true);
}

function casoTeclaCarril(ev) {
  const i = Number(ev.currentTarget.getAttribute('data-carril'));
  const c = linea.modelo.carriles[i];
  let j = linea.foco[i] || 0;
  const e = c.elementos[j];
  const irCarril = (k) => {
    if (k < 0 || k >= linea.modelo.carriles.length) return;
    linea.foco[k] = casoCercano(linea.modelo.carriles[k], e.t0);
    $('casoSVG').querySelector('.caso-carril[data-carril="' + k + '"]').focus();
  };
  const teclas = {
    ArrowRight: () => { j = Math.min(c.elementos.length - 1, j + 1); },
    ArrowLeft: () => { j = Math.max(0, j - 1); },
    Home: () => { j = 0; },
    End: () => { j = c.elementos.length - 1; },
    ArrowDown: () => irCarril(i + 1),
    ArrowUp: () => irCarril(i - 1),
    '+': () => casoZoom(0.5, e.t0),
    '=': () => casoZoom(0.5, e.t0),
    '-': () => casoZoom(2, e.t0),
    0: casoTodo,
    Escape: casoOcultarGlobo,
  };
  const accion = teclas[ev.key];
  if (!accion) return;
  ev.preventDefault();
  accion();
  if (['ArrowRight', 'ArrowLeft', 'Home', 'End'].includes(ev.key)) {
    const n = c.elementos[j];
    // Un elemento fuera de lo visible trae consigo la ventana.
    if (n.t1 < linea.r0 || n.t0 > linea.r1) {
      const mitad = (linea.r1 - linea.r0) / 2;
      linea.foco[i] = j;
      casoRango(n.t0 - mitad, n.t0 + mitad);
      casoDibujar();
    }
    casoMostrarElemento(i, j, true);
  }
}

// Posición del puntero en unidades del SVG.
function casoPuntero(ev) {
  const caja = $('casoSVG').getBoundingClientRect();
  const escala = linea.ancho / (caja.width || linea.ancho);
  return [(ev.clientX - caja.left) * escala, (ev.clientY - caja.top) * escala];
}

// Elemento bajo el puntero (a 6 px o menos en el tiempo, en su fila si el carril tiene filas).
function casoBajoPuntero(x, y) {
  const i = linea.posiciones.findIndex(([a, h]) => y >= a && y < a + h);
  if (i < 0 || x < CASO_ETIQUETAS) return null;
  const c = linea.modelo.carriles[i];
  const tolerancia = (6 / (linea.ancho - CASO_ETIQUETAS - CASO_DERECHA)) * (linea.r1 - linea.r0);
  const t = casoT(x);
  const fila = c.tipo === 'intervalos' ? Math.min(c.filas - 1, Math.max(0, Math.floor((y - linea.posiciones[i][0] - 4) / 9))) : -1;
  let mejor = -1;
  let distancia = Infinity;
  c.elementos.forEach((e, j) => {
    if (fila >= 0 && e.fila !== fila) return;
    const d = t < e.t0 ? e.t0 - t : t > e.t1 ? t - e.t1 : 0;
    if (d <= tolerancia && d < distancia) [mejor, distancia] = [j, d];
  });
  return mejor < 0 ? null : [i, mejor];
}

function casoPunteroAbajo(ev) {
  if (ev.button !== 0) return;
  const [x] = casoPuntero(ev);
  if (x < CASO_ETIQUETAS) return;
  linea.arrastre = { x, movido: false };
  $('casoSVG').setPointerCapture(ev.pointerId);
}

function casoPunteroMovido(ev) {
  const [x, y] = casoPuntero(ev);
  const a = linea.arrastre;
  if (a) {
    if (Math.abs(x - a.x) >= 4) a.movido = true;
    const sel = $('casoSeleccion');
    const izquierda = Math.max(CASO_ETIQUETAS, Math.min(x, a.x));
    sel.setAttribute('x', izquierda);
    sel.setAttribute('width', Math.max(0, Math.min(linea.ancho - CASO_DERECHA, Math.max(x, a.x)) - izquierda));
    sel.setAttribute('visibility', a.movido ? 'visible' : 'hidden');
    return;
  }
  const bajo = casoBajoPuntero(x, y);
  if (bajo) casoMostrarElemento(bajo[0], bajo[1], false);
  else casoOcultarGlobo();
}

function casoPunteroArriba(ev) {
  const a = linea.arrastre;
  linea.arrastre = null;
  if (!a) return;
  const [x, y] = casoPuntero(ev);
  $('casoSeleccion').setAttribute('visibility', 'hidden');
  if (a.movido) {
    casoRango(casoT(Math.min(x, a.x)), casoT(Math.max(x, a.x)));
    return;
  }
  const bajo = casoBajoPuntero(x, y);
  if (bajo) {
    linea.foco[bajo[0]] = bajo[1];
    $('casoSVG').querySelector('.caso-carril[data-carril="' + bajo[0] + '"]').focus();
  }
}

// Rueda: con Ctrl acerca o aleja en el puntero; a lo ancho (o con Mayúsculas) desplaza.
function casoRueda(ev) {
  if (ev.ctrlKey) {
    ev.preventDefault();
    casoZoom(ev.deltaY > 0 ? 1.25 : 0.8, casoT(casoPuntero(ev)[0]));
  } else if (ev.shiftKey || Math.abs(ev.deltaX) > Math.abs(ev.deltaY)) {
    ev.preventDefault();
    const d = ev.shiftKey ? ev.deltaY : ev.deltaX;
    casoDesplazar((d / (linea.ancho - CASO_ETIQUETAS)) || 0);
  }
}

// Descarga del dibujo como archivo SVG que se ve igual fuera de la página.
function casoDescargarSVG() {
  const copia = $('casoSVG').cloneNode(true);
  for (const e of copia.querySelectorAll('#casoMarca, #casoSeleccion')) e.remove();
  for (const e of copia.querySelectorAll('[tabindex]')) e.removeAttribute('tabindex');
  copia.removeAttribute('id');
  copia.setAttribute('xmlns', SVG);
  copia.setAttribute('font-family', 'system-ui, Arial, sans-serif');
  copia.insertBefore(elementoSVG('rect', { x: 0, y: 0, width: linea.ancho, height: linea.alto, fill: '#ffffff' }), copia.firstChild.nextSibling);
  const texto = '<?xml version="1.0" encoding="UTF-8"?>\n' + new XMLSerializer().serializeToString(copia);
  const url = URL.createObjectURL(new Blob([texto], { type: 'image/svg+xml' }));
  const a = document.createElement('a');
  a.href = url;
  a.download = 'caso_' + String(linea.modelo.sesion || 'sin_sesion').replace(/[^0-9A-Za-z_-]/g, '') + '.svg';
  a.hidden = true;
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 1000);
}
