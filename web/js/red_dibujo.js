// Dibujo del informe de red: resumen, métricas, diagnóstico, gráfica, red, ruta y muestras.
// Parte del guion de la página (web/partes.cmake): comparte el ámbito de las demás.

function dibujarReporte(r) {
  red.reporte = r;
  $('mediciones').hidden = false;
  $('exportacion').hidden = false;
  if (r.corrida !== red.ultimaCorrida) {
    $('consentir').checked = false;
    mostrar($('exportMsg'), '', false);
    red.ultimaCorrida = r.corrida;
  }
  const ciclos = Array.isArray(r.ciclos) ? r.ciclos : [];
  const diag = r.diagnostico || {};
  const destinos = diag.destinos && typeof diag.destinos === 'object' ? diag.destinos : {};

  if ($('codigo').textContent !== r.sesion) {
    $('codigo').textContent = r.sesion || '';
    $('copiar').textContent = 'Copiar';
  }
  $('ventana').textContent = fmtHora(r.inicio_utc) + ' → ' + (r.fin_utc ? fmtHora(r.fin_utc) : 'en curso') + ' · UTC';
  const pastilla = $('estadoRun');
  const claves = { en_curso: ['En curso', 'en-curso'], detenido: ['Detenido', 'detenido'] };
  const [textoPastilla, clase] = claves[r.estado] || ['Completado', 'completado'];
  pastilla.textContent = textoPastilla;
  pastilla.className = 'pastilla ' + clase;

  dibujarMetricas(destinos);
  dibujarDiagnostico(diag);
  dibujarGrafica(ciclos);
  dibujarResumenDestinos(destinos);

  dibujarRed(r, ciclos);
  dibujarRuta(r);
  dibujarMuestras(ciclos);
  actualizarDescarga();
}

// Tabla "Distribución por destino y modo" de los resúmenes del diagnóstico.
function dibujarResumenDestinos(destinos, tabla = $('resumen')) {
  llenarTabla(tabla, Object.keys(destinos).map((clave) => {
    const d = destinos[clave] || {};
    const barra = clave.indexOf('/');
    const nombre = barra >= 0 ? nombreDestino(clave.slice(0, barra)) + ' / ' + clave.slice(barra + 1) : nombreDestino(clave);
    return [nombre, d.intentos, d.fallos, d.reusadas, d.max_rafaga_fallos,
      p50p95(d.dns), p50p95(d.tcp), p50p95(d.tls), p50p95(d.espera), p50p95(d.ttfb), p50p95(d.descarga)];
  }));
}

function dibujarMetricas(destinos, contenedor = $('metricas')) {
  let intentos = 0, fallos = 0;
  for (const d of Object.values(destinos)) {
    if (d && esNumero(d.intentos)) intentos += d.intentos;
    if (d && esNumero(d.fallos)) fallos += d.fallos;
  }
  const erp = destinos['erp/nueva'] || {};
  const tarjetas = [
    ['Intentos', intentos, 'Todos los destinos'],
    ['Fallos HTTP / transporte', fallos, 'Distinguidos por fase/código'],
    ['TCP ERP ≥500 ms', esNumero(erp.tcp_demorados) ? erp.tcp_demorados : 0, 'Conexión nueva'],
    ['SYN compatible', esNumero(erp.syn_compatibles) ? erp.syn_compatibles : 0, 'Estimación, no captura'],
  ];
  contenedor.replaceChildren(...tarjetas.map(([etiqueta, valor, pie]) => {
    const caja = document.createElement('div');
    caja.className = 'metrica';
    for (const [cls, txt] of [['etiqueta', etiqueta], ['valor', String(valor)], ['pie', pie]]) {
      const d = document.createElement('div');
      d.className = cls;
      d.textContent = txt;
      caja.appendChild(d);
    }
    return caja;
  }));
}

function dibujarDiagnostico(diag, caja = $('diagnosis')) {
  const partes = [];
  const resumen = document.createElement('p');
  const fuerte = document.createElement('strong');
  fuerte.textContent = diag.resumen || 'Recopilando información';
  resumen.appendChild(fuerte);
  partes.push(resumen);
  const evidencias = Array.isArray(diag.evidencias) ? diag.evidencias : [];
  if (evidencias.length) {
    const ul = document.createElement('ul');
    for (const ev of evidencias) {
      const li = document.createElement('li');
      li.textContent = ev;
      ul.appendChild(li);
    }
    partes.push(ul);
  }
  if (diag.recomendacion) {
    const p = document.createElement('p');
    p.textContent = diag.recomendacion;
    partes.push(p);
  }
  // Solo se reemplaza si cambió, para no repetir el aviso a los lectores de pantalla.
  const firma = JSON.stringify([diag.resumen || '', evidencias, diag.recomendacion || '']);
  if (caja.dataset.firma !== firma) {
    caja.dataset.firma = firma;
    caja.replaceChildren(...partes);
  }
}

// Gráfica SVG de 800 × 190: TCP y espera HTTP de la muestra ERP/nueva de los últimos 100 ciclos.
const SVG = 'http://www.w3.org/2000/svg';
function elementoSVG(nombre, atributos, texto) {
  const el = document.createElementNS(SVG, nombre);
  for (const [k, v] of Object.entries(atributos)) el.setAttribute(k, String(v));
  if (texto !== undefined) el.textContent = texto;
  return el;
}

function dibujarGrafica(ciclos, svg = $('grafica')) {
  const tomados = ciclos.slice(-100).map((c) => {
    const m = (Array.isArray(c.muestras) ? c.muestras : []).find((x) => x.destino === 'erp' && x.modo === 'nueva');
    return { n: c.numero, tcp: m ? m.tcp_ms : null, espera: m ? m.espera_ms : null };
  });
  let tope = 600;
  for (const p of tomados) {
    for (const v of [p.tcp, p.espera]) if (esNumero(v) && v > tope) tope = v;
  }
  const y = (v) => 168 - (v / tope) * 145;
  const nodos = [elementoSVG('title', {}, 'TCP y espera HTTP del ERP con conexión nueva, en ms por ciclo')];
  for (const v of [0, 500, tope]) {
    const umbral = v === 500;
    nodos.push(elementoSVG('line', {
      x1: 45, x2: 790, y1: y(v), y2: y(v), class: umbral ? 'umbral' : 'escala',
      stroke: umbral ? '#9a5a1c' : '#d3dae3', 'stroke-width': 1, 'stroke-dasharray': umbral ? '5 4' : 'none',
    }));
    nodos.push(elementoSVG('text', { x: 5, y: y(v) + 4, class: 'etiqueta-escala' }, String(Math.round(v))));
  }
  if (tomados.length) {
    const primero = tomados[0].n;
    const ultimo = tomados[tomados.length - 1].n;
    const x = (n) => 45 + ((n - primero) / Math.max(1, ultimo - primero)) * 745;
    for (const [campo, color] of [['tcp', '#1264bf'], ['espera', '#d17b21']]) {
      const lineas = [], puntos = [];
      tomados.forEach((p, i) => {
        const v = p[campo];
        if (!esNumero(v)) return;
        const ant = tomados[i - 1];
        if (ant && esNumero(ant[campo]) && p.n === ant.n + 1) {
          lineas.push(elementoSVG('line', {
            x1: x(ant.n), y1: y(ant[campo]), x2: x(p.n), y2: y(v),
            class: 'serie-' + campo, stroke: color, 'stroke-width': 2, 'stroke-linecap': 'round',
          }));
        }
        puntos.push(elementoSVG('circle', { cx: x(p.n), cy: y(v), r: 2.5, class: 'serie-' + campo, fill: color }));
      });
      nodos.push(...lineas, ...puntos);
    }
  }
  svg.replaceChildren(...nodos);
}

function textoEco(g) {
  if (!g || !esNumero(g.intentos) || g.intentos <= 0) return '—';
  return g.respuestas + '/' + g.intentos + ' respuestas · ' + g.estado + ' · racha ' + g.max_rafaga_sin_respuesta;
}

function dibujarRed(r, ciclos) {
  const ultimo = ciclos.length ? ciclos[ciclos.length - 1] : null;
  const red = ultimo && ultimo.red ? ultimo.red : null;
  const reloj = r.reloj_inicio;
  const mtu = r.mtu;
  const filas = [
    ['Tipo de conexión', red && red.tipo ? red.tipo : 'sin datos'],
    ['Señal Wi-Fi', red && esNumero(red.senal_pct) ? red.senal_pct + '%' : '—'],
    ['Enlace', red && esNumero(red.velocidad_mbps) ? red.velocidad_mbps + ' Mbps' : '—'],
    ['Router', textoEco(red && red.gateway)],
    ['Eco ICMP ERP', textoEco(red && red.eco_erp)],
    ['Reloj NTP', reloj && reloj.estado === 'estimado_ntp'
      ? fmtNum(reloj.offset_ms) + ' ms ± ' + fmtNum(reloj.incertidumbre_ms) + ' ms' : 'Sin verificar'],
    ['MTU IPv4', mtu ? mtu.estado + ' · mínimo ' + entero(mtu.min_confirmado_bytes) + ' B · excluido ' + entero(mtu.max_excluido_bytes) + ' B' : 'Sin datos'],
    ['Instantáneas de ruta', String(Array.isArray(r.rutas) ? r.rutas.length : 0)],
  ];
  const nodos = [];
  for (const [dt, dd] of filas) {
    const a = document.createElement('dt');
    a.textContent = dt;
    const b = document.createElement('dd');
    b.textContent = dd;
    nodos.push(a, b);
  }
  $('redInfo').replaceChildren(...nodos);
}

function dibujarRuta(r) {
  const rutas = Array.isArray(r.rutas) ? r.rutas : [];
  const ultima = rutas.length ? rutas[rutas.length - 1] : null;
  $('rutaMeta').textContent = ultima ? fmtHora(ultima.marca_utc) + ' · ' + ultima.estado : 'Ninguna ruta registrada';
  llenarTabla($('saltos'), (ultima && Array.isArray(ultima.saltos) ? ultima.saltos : []).map(
    (s) => [s.numero, s.estado, fmtNum(s.rtt_ms)]));
}

function dibujarMuestras(ciclos) {
  const todas = [];
  for (const c of ciclos) if (Array.isArray(c.muestras)) todas.push(...c.muestras);
  todas.sort(porInicio);
  const ultimas = todas.slice(-25).reverse();
  llenarTabla($('muestras'), ultimas.map((m) => {
    const resultado = m.ok ? m.http_status : [m.http_status, m.fase_error, m.tipo_error].filter((v) => !vacio(v)).join(' ');
    return [fmtHora(m.inicio_utc), nombreDestino(m.destino), m.reusada ? 'reutilizada' : 'nueva',
      fmtNum(m.tcp_ms), fmtNum(m.tls_ms), fmtNum(m.ttfb_ms), fmtNum(m.espera_ms), fmtNum(m.total_ms),
      resultado, m.syn_compatible ? 'compatible' : '—'];
  }));
}
