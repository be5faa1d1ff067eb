// Análisis de ingreso y vistas: el análisis de un reporte, sus cruces con los agregados del
// servidor y la comparación de dos reportes.
// Parte del guion de la página (web/partes.cmake): comparte el ámbito de las demás.

function actualizarCruces() {
  $('vistaCruzar').disabled = !analisis.vistaReporte;
  $('vistaCruzarFPM').disabled = !analisis.vistaReporte;
}

// Oculta el análisis y los cruces que dependían de él.
function limpiarVista() {
  analisis.vistaGeneracion += 1;
  analisis.vistaReporte = null;
  $('vistaResult').hidden = true;
  $('vistaCorrResult').hidden = true;
  $('fpmResult').hidden = true;
  mostrar($('vistaCorrStatus'), '', false);
  mostrar($('fpmStatus'), '', false);
  actualizarCruces();
}

// Secuencia cronológica según el filtro "Mostrar": hasta 400 filas.
function dibujarLineaTiempo() {
  dibujarSecuencia(analisis.vistaReporte, $('filtroPasos').value, $('vistaCantidad'), $('vistaTimeline'));
}

function dibujarSecuencia(informe, valorFiltro, cantidad, tabla) {
  const filtro = FILTROS_LINEA[valorFiltro] || FILTROS_LINEA.todos;
  const kept = informe ? lista(informe.peticiones).filter((p) => p && filtro(p)).sort(porInicio) : [];
  cantidad.textContent = kept.length + ' observadas · se muestran hasta 400; el JSON conserva las restantes.';
  llenarTabla(tabla, kept.slice(0, 400).map((p) => [
    fmtHora(p.inicio_utc), fmtHora(p.fin_utc), p.paso, p.vista, p.metodo + ' / ' + p.tipo,
    entero(p.http_status), fmtNum(p.primera_respuesta_ms), fmtNum(p.duracion_ms), p.redireccion ? 'sí' : '—',
  ]));
}

// Dibuja una respuesta {analisis, reporte} del análisis de vistas.
function renderVista(respuesta) {
  const a = (respuesta && respuesta.analisis) || {};
  const r = (respuesta && respuesta.reporte) || {};
  analisis.vistaReporte = r;
  dibujarAnalisisVistas(a, r, {
    resumen: $('vistaResumen'), pasos: $('vistaPasos'), vistas: $('vistaVistas'), navegaciones: $('vistaNavegaciones'),
  });
  dibujarLineaTiempo();

  $('vistaResult').hidden = false;
  actualizarCruces();
  mostrar($('vistaStatus'), 'Análisis local: reporte validado, sin envío.', false);
}

// Resumen y tablas de un análisis de vistas en los elementos dados (la secuencia va aparte).
function dibujarAnalisisVistas(a, r, el) {
  el.resumen.replaceChildren(...lineasResumen(a, r).map((linea) => {
    const p = document.createElement('p');
    p.textContent = linea;
    return p;
  }));
  llenarTabla(el.pasos, lista(a.pasos).map((p) => [
    p.paso + ' / ' + p.vista, p.peticiones, p.completas, p.fallos, p.http_4xx_5xx, p.redirecciones,
    p50p95(p.primera_respuesta), p50p95(p.duracion),
  ]));
  llenarTabla(el.vistas, lista(a.vistas).map((v) => [
    v.vista, v.navegaciones, v.ajax,
    ...['dns', 'tcp', 'tls', 'ttfb', 'dom', 'load', 'quietud', 'ajax_duracion'].map((k) => p50p95(v[k])),
  ]));
  llenarTabla(el.navegaciones, lista(r.navegaciones).map((n) => [
    fmtHora(n.inicio_utc), n.vista,
    fmtNum(n.dns_ms) + '/' + fmtNum(n.tcp_ms) + '/' + fmtNum(n.tls_ms),
    fmtNum(n.ttfb_ms), fmtNum(n.dom_ms) + '/' + fmtNum(n.load_ms), fmtNum(n.quietud_ms),
    entero(n.recursos), entero(n.bytes_transferidos),
    entero(n.http_errores_recursos) + '/' + entero(n.recursos_estado_observable),
    vacio(n.recurso_mas_lento_tipo) && !esNumero(n.recurso_mas_lento_ms) ? '—'
      : (n.recurso_mas_lento_tipo || '—') + ' ' + fmtNum(n.recurso_mas_lento_ms),
    vacio(n.server_timing_tipo) && !esNumero(n.server_timing_ms) ? '—'
      : (n.server_timing_tipo || '—') + ' ' + fmtNum(n.server_timing_ms),
  ]));
}

function analizarArchivoVistas() {
  return pulsarAnalisis({
    boton: 'analizarVistas',
    resultado: 'vistaResult',
    estado: 'vistaStatus',
    trabajo: async () => {
      limpiarVista();
      const generacion = analisis.vistaGeneracion;
      const archivo = leerVistas('vistaFile');
      const respuesta = await apiCrudo('/api/v21/analizar', ['{"reporte":', archivo, '}']);
      if (generacion !== analisis.vistaGeneracion) return null; // otro análisis ocupó su lugar
      renderVista(respuesta);
      return 'Análisis local: reporte validado, sin envío.';
    },
  });
}

// Cruces del informe dibujado con un CSV agregado (Apache o PHP-FPM).
function cruzarVista({ boton, resultado, estado, campo, ruta, dibujar, exito }) {
  return pulsarAnalisis({
    boton,
    resultado,
    estado,
    habilitar: () => !!analisis.vistaReporte,
    trabajo: async () => {
      if (!analisis.vistaReporte) throw new Error('Analice primero un reporte de ingreso.');
      const generacion = analisis.vistaGeneracion;
      const csv = await leerTexto(campo, LIMITE_CSV);
      const respuesta = await api(ruta, { reporte: analisis.vistaReporte, csv });
      // Un análisis nuevo ocultó este cruce mientras iba de camino: no se dibuja.
      if (generacion !== analisis.vistaGeneracion) return null;
      dibujar(respuesta);
      return exito;
    },
  });
}

function dibujarCruceApache(c, nota = $('vistaCorrNota'), tabla = $('vistaCorrTable')) {
  nota.textContent = c.nota || '';
  const filasCruce = [];
  for (const m of lista(c.minutos)) {
    const observados = lista(m.observados);
    if (!observados.length) {
      filasCruce.push([fmtHora(m.utc_minuto), 'Sin agregado coincidente', m.peticiones, '—', '—', '—']);
      continue;
    }
    for (const o of observados) {
      filasCruce.push([fmtHora(m.utc_minuto), o.paso + ' / ' + o.metodo, m.peticiones,
        entero(o.conteo) + ' / ' + entero(o.medidos), o.mayor_60s,
        fmtNum(o.mediana_ms) + '/' + fmtNum(o.p95_ms) + '/' + fmtNum(o.max_ms)]);
    }
  }
  llenarTabla(tabla, filasCruce);
}

function dibujarCruceFPM(c, nota = $('fpmNota'), tabla = $('fpmTabla')) {
  nota.textContent = c.nota || '';
  llenarTabla(tabla, lista(c.minutos).map((m) => [fmtHora(m.utc_minuto), m.clase, m.conteo]));
}

function compararVistas() {
  return pulsarAnalisis({
    boton: 'vistaComparar',
    resultado: 'vistaCompResult',
    estado: 'vistaCompStatus',
    trabajo: async () => {
      const a = leerVistas('vistaA');
      const b = leerVistas('vistaB');
      const c = await apiCrudo('/api/v21/comparar', ['{"a":', a, ',"b":', b, '}']);
      dibujarComparacionVistas(c, $('vistaCompNota'), $('vistaCompTable'));
      return 'Comparación local terminada.';
    },
  });
}

function dibujarComparacionVistas(c, nota, tabla) {
  nota.textContent = c.nota || '';
  llenarTabla(tabla, lista(c.vistas).map((v) => [
    v.vista,
    // Dos peticiones AJAX de una vista solo se distinguen por su método.
    v.medida + (v.metodo ? ' · ' + v.metodo : ''),
    fmtNum(v.cable_ms), fmtNum(v.wifi_ms), fmtNum(v.delta_ms),
    cero(v.muestras_cable) + '/' + cero(v.muestras_wifi),
  ]));
}
