// Caso de soporte: los archivos de un caso a la vez, sus análisis y una línea de tiempo.
// Cada archivo se reconoce por su contenido. Los análisis son las rutas de las tarjetas de
// siempre, una llamada por archivo al que se aplican, y cada respuesta se dibuja con la función
// de su tarjeta. La línea de tiempo y el resumen salen de esas respuestas y de los archivos.
// Parte del guion de la página (web/partes.cmake): comparte el ámbito de las demás.

// Hace una llamada del caso y anota su resultado (respuesta o texto de error) en `resultados`.
async function casoLlamar(resultados, resultado, llamada) {
  resultados.push(resultado);
  try {
    resultado.datos = await llamada();
  } catch (e) {
    resultado.error = e.message || MSG_FALLO_LOCAL;
  }
  return resultado;
}

// Todos los análisis que se aplican al caso, a la vez; cada ruta, una vez por archivo. Los
// cuerpos se arman por partes (como el envoltorio crudo de las tarjetas) y cada CSV se escribe
// como texto JSON una sola vez aunque vaya a dos cruces.
async function casoAnalizar(caso) {
  const resultados = [];
  const tareas = [];
  const comoJSON = (it) => (it ? new Blob([JSON.stringify(it.texto)]) : null);
  const [telemetria, apache, fpm] = [caso.telemetria, caso.apache, caso.fpm].map(comoJSON);
  caso.redes.forEach((r, i) => {
    resultados.push({ tipo: 'red', orden: i, item: r, datos: r.datos });
    if (telemetria) {
      tareas.push(casoLlamar(resultados, { tipo: 'cruceRed', orden: i, item: r },
        () => apiCrudo('/api/v2/correlacion', ['{"reporte":', JSON.stringify(r.datos), ',"csv":', telemetria, '}'])));
    }
  });
  if (caso.redes.length === 2) {
    tareas.push(casoLlamar(resultados, { tipo: 'compRed', orden: 0 },
      () => api('/api/v2/comparacion', { a: caso.redes[0].datos, b: caso.redes[1].datos })));
  }
  caso.vistas.forEach((v, i) => {
    tareas.push(casoLlamar(resultados, { tipo: 'vistas', orden: i, item: v },
      () => apiCrudo('/api/v21/analizar', ['{"reporte":', v.archivo, '}'])));
    // Los cruces van a la vez que el análisis, con el mismo archivo sin reescribir.
    for (const [tipo, csv, ruta] of [['apache', apache, '/api/v21/correlacion'], ['fpm', fpm, '/api/v21/correlacion-fpm']]) {
      if (csv) {
        tareas.push(casoLlamar(resultados, { tipo, orden: i, item: v },
          () => apiCrudo(ruta, ['{"reporte":', v.archivo, ',"csv":', csv, '}'])));
      }
    }
  });
  if (caso.vistas.length === 2) {
    tareas.push(casoLlamar(resultados, { tipo: 'compVistas', orden: 0 },
      () => apiCrudo('/api/v21/comparar', ['{"a":', caso.vistas[0].archivo, ',"b":', caso.vistas[1].archivo, '}'])));
  }
  await Promise.all(tareas);
  const rango = ['red', 'cruceRed', 'compRed', 'vistas', 'apache', 'fpm', 'compVistas'];
  return resultados.sort((a, b) => rango.indexOf(a.tipo) - rango.indexOf(b.tipo) || a.orden - b.orden);
}

// Copia de la tabla de una tarjeta (su cabecera, sin ids) en una región desplazable.
function casoTabla(idPlantilla, etiqueta, clase) {
  const tabla = $(idPlantilla).cloneNode(true);
  tabla.removeAttribute('id');
  for (const e of tabla.querySelectorAll('[id]')) e.removeAttribute('id');
  tabla.tBodies[0].replaceChildren();
  const caja = document.createElement('div');
  caja.className = 'tabla-caja' + (clase ? ' ' + clase : '');
  caja.setAttribute('role', 'region');
  caja.setAttribute('aria-label', etiqueta);
  caja.tabIndex = 0;
  caja.appendChild(tabla);
  return { caja, tabla };
}

function casoElemento(etiqueta, clase, texto) {
  const el = document.createElement(etiqueta);
  if (clase) el.className = clase;
  if (texto !== undefined) el.textContent = texto;
  return el;
}

// Título de una línea y contenido de cada análisis, dibujado como en su tarjeta.
const CASO_DIBUJOS = {
  red(res, cuerpo) {
    const r = res.datos;
    const diag = r.diagnostico && typeof r.diagnostico === 'object' ? r.diagnostico : null;
    const destinos = diag && diag.destinos && typeof diag.destinos === 'object' ? diag.destinos : {};
    if (!diag) cuerpo.appendChild(casoElemento('p', 'nota', 'El archivo no trae el diagnóstico que el programa calcula al exportar.'));
    const metricas = casoElemento('div', 'metricas');
    dibujarMetricas(destinos, metricas);
    const caja = casoElemento('div', 'diagnostico');
    dibujarDiagnostico(diag || {}, caja);
    const svg = document.createElementNS(SVG, 'svg');
    svg.setAttribute('viewBox', '0 0 800 190');
    svg.setAttribute('class', 'caso-grafica');
    svg.setAttribute('role', 'img');
    svg.setAttribute('aria-label', 'ERP · conexión nueva · ms por ciclo');
    dibujarGrafica(lista(r.ciclos), svg);
    const tabla = casoTabla('resumen', 'Distribución por destino y modo');
    dibujarResumenDestinos(destinos, tabla.tabla);
    const lienzo = casoElemento('div', 'lienzo');
    lienzo.setAttribute('role', 'region');
    lienzo.setAttribute('aria-label', 'Gráfica ERP por ciclo');
    lienzo.tabIndex = 0;
    lienzo.appendChild(svg);
    cuerpo.append(metricas, caja, casoElemento('p', 'nota', 'ERP · conexión nueva · ms por ciclo (TCP azul, espera naranja)'),
      lienzo, tabla.caja);
    return casoNombreRed(res.item) + ': ' + (diag && diag.resumen ? diag.resumen : 'sin diagnóstico en el archivo');
  },
  cruceRed(res, cuerpo) {
    const meta = casoElemento('p', 'nota');
    const tabla = casoTabla('corrTable', 'Eventos del cliente y contadores del servidor', 'caso-nota-larga');
    dibujarCruceRed(res.datos, meta, tabla.tabla);
    cuerpo.append(meta, tabla.caja);
    const k = res.datos.cobertura || {};
    return 'Cruce con la telemetría · ' + casoNombreRed(res.item) + ': ' + cero(k.observados) + '/' + cero(k.eventos) + ' eventos observados';
  },
  compRed(res, cuerpo) {
    const meta = casoElemento('p', 'nota');
    const tabla = casoTabla('compTabla', 'Comparación de corridas cable y Wi-Fi');
    dibujarComparacionRed(res.datos, meta, tabla.tabla);
    cuerpo.append(meta, tabla.caja);
    return 'Comparación cable / Wi-Fi de la red: TCP ' + casoConSigno(res.datos.delta_tcp_mediana_ms) + ' ms, TTFB ' +
      casoConSigno(res.datos.delta_ttfb_mediana_ms) + ' ms (Wi-Fi − cable)';
  },
  vistas(res, cuerpo) {
    const a = res.datos.analisis || {};
    const r = res.datos.reporte || {};
    const el = { resumen: casoElemento('div', 'diagnostico') };
    const pasos = casoTabla('vistaPasos', 'Pasos del ingreso');
    const vistas = casoTabla('vistaVistas', 'Vistas · p50/p95 ms');
    const secuencia = casoTabla('vistaTimeline', 'Secuencia cronológica de peticiones');
    const navegaciones = casoTabla('vistaNavegaciones', 'Recursos y fases por navegación');
    Object.assign(el, { pasos: pasos.tabla, vistas: vistas.tabla, navegaciones: navegaciones.tabla });
    dibujarAnalisisVistas(a, r, el);
    // La secuencia con su propio filtro "Mostrar", copia del de la tarjeta.
    const etiqueta = casoElemento('label', 'campo');
    etiqueta.append(casoElemento('span', '', 'Mostrar'));
    const filtro = $('filtroPasos').cloneNode(true);
    filtro.removeAttribute('id');
    filtro.value = 'todos';
    etiqueta.appendChild(filtro);
    const cantidad = casoElemento('p', 'nota');
    const redibujar = () => dibujarSecuencia(r, filtro.value, cantidad, secuencia.tabla);
    filtro.addEventListener('change', redibujar);
    redibujar();
    const detalles = casoElemento('details');
    detalles.append(casoElemento('summary', '', 'Secuencia cronológica (documentos, AJAX y redirecciones)'), etiqueta, cantidad, secuencia.caja);
    const recursos = casoElemento('details');
    recursos.append(casoElemento('summary', '', 'Recursos y fases por navegación'), navegaciones.caja);
    cuerpo.append(el.resumen, pasos.caja, vistas.caja, detalles, recursos);
    const pl = a.paso_mas_lento;
    return casoNombreVistas(r) + ': ' + (pl ? 'paso más lento ' + pl.paso + ' · ' + fmtNum(pl.mediana_ms) + ' ms'
      : 'sin mediana de duración completa por paso') + ' · ' + lista(r.peticiones).length + ' peticiones';
  },
  apache(res, cuerpo) {
    const nota = casoElemento('p', 'nota');
    const tabla = casoTabla('vistaCorrTable', 'Cruce por minuto con Apache');
    dibujarCruceApache(res.datos, nota, tabla.tabla);
    cuerpo.append(nota, tabla.caja);
    return 'Cruce con Apache · ' + casoNombreVistas(res.item.datos) + ': ' + cero(res.datos.minutos_con_datos) + ' de ' +
      lista(res.datos.minutos).length + ' minutos con agregado';
  },
  fpm(res, cuerpo) {
    const nota = casoElemento('p', 'nota');
    const tabla = casoTabla('fpmTabla', 'Contexto PHP-FPM por minuto');
    dibujarCruceFPM(res.datos, nota, tabla.tabla);
    cuerpo.append(nota, tabla.caja);
    return 'Contexto PHP-FPM · ' + casoNombreVistas(res.item.datos) + ': ' + lista(res.datos.minutos).length + ' líneas en la ventana';
  },
  compVistas(res, cuerpo) {
    const nota = casoElemento('p', 'nota');
    const tabla = casoTabla('vistaCompTable', 'Comparación de vistas cable y Wi-Fi');
    dibujarComparacionVistas(res.datos, nota, tabla.tabla);
    cuerpo.append(nota, tabla.caja);
    return 'Comparación cable / Wi-Fi del ingreso: ' + lista(res.datos.vistas).length + ' medidas comparables';
  },
};
const CASO_TITULOS_ERROR = {
  cruceRed: (res) => 'Cruce con la telemetría · ' + casoNombreRed(res.item),
  compRed: () => 'Comparación cable / Wi-Fi de la red',
  vistas: (res) => 'Ingreso · ' + res.item.nombre,
  apache: (res) => 'Cruce con Apache · ' + res.item.nombre,
  fpm: (res) => 'Contexto PHP-FPM · ' + res.item.nombre,
  compVistas: () => 'Comparación cable / Wi-Fi del ingreso',
};

function casoDibujarAnalisis(resultados) {
  $('casoAnalisis').replaceChildren(...resultados.map((res) => {
    const detalles = casoElemento('details', 'caso-analisis');
    detalles.dataset.analisis = res.tipo;
    const resumen = casoElemento('summary');
    const cuerpo = casoElemento('div');
    if (res.error) {
      detalles.classList.add('error');
      resumen.textContent = CASO_TITULOS_ERROR[res.tipo](res) + ': no se pudo · ' + res.error;
      cuerpo.appendChild(casoElemento('p', 'estado-linea error', res.error));
    } else {
      resumen.textContent = CASO_DIBUJOS[res.tipo](res, cuerpo);
    }
    detalles.append(resumen, cuerpo);
    return detalles;
  }));
}

// ---- Un caso: reconocer, analizar, resumir y dibujar ----
async function casoProcesar(archivos) {
  const generacion = ++analisis.casoGeneracion;
  $('casoResultado').hidden = true;
  if (!archivos.length) {
    mostrar($('casoStatus'), MSG_ARCHIVO, true);
    return;
  }
  mostrar($('casoStatus'), 'Leyendo ' + archivos.length + (archivos.length === 1 ? ' archivo…' : ' archivos…'), false);
  const items = await Promise.all(archivos.map(casoReconocer));
  if (generacion !== analisis.casoGeneracion) return;
  if (window.performance && performance.mark) performance.mark('caso-reconocido');
  const caso = casoAgrupar(items);
  llenarTabla($('casoArchivosTabla'), items.map((it) => [it.nombre, it.tipo ? CASO_TIPOS[it.tipo] : 'No reconocido', casoUso(it, caso.sesion)]));
  [...$('casoArchivosTabla').tBodies[0].rows].forEach((tr, k) => {
    const it = items[k];
    tr.dataset.estado = it.motivo ? (it.tipo ? 'rechazado' : 'desconocido') : it.otraSesion ? 'otra_sesion' : it.repetido ? 'repetido' : it.sinUso ? 'sin_uso' : 'usado';
  });
  mostrar($('casoStatus'), 'Analizando el caso en este equipo…', false);
  const resultados = await casoAnalizar(caso);
  if (generacion !== analisis.casoGeneracion) return;
  if (window.performance && performance.mark) performance.mark('caso-analizado');
  $('casoResumen').replaceChildren(...casoLineasResumen(resultados).map((t) => casoElemento('p', '', t)));
  casoDibujarAnalisis(resultados);
  const modelo = casoModelo(caso, resultados);
  modelo.sesion = caso.sesion;
  linea.modelo = modelo;
  linea.foco = [];
  linea.carrilFoco = -1;
  $('casoReloj').textContent = modelo.relojes.join(' ');
  $('casoLinea').hidden = !modelo.carriles.length;
  $('casoResultado').hidden = false;
  casoOcultarGlobo();
  $('casoDetalle').textContent = '';
  if (modelo.carriles.length) {
    linea.r0 = modelo.t0;
    linea.r1 = modelo.t1;
    casoDibujar();
  }
  const usados = items.filter((it) => it.tipo && !it.motivo && !it.otraSesion && !it.repetido).length;
  mostrar($('casoStatus'), 'Caso ' + (caso.sesion || 'sin sesión') + ': ' + usados + ' de ' + items.length + ' archivos usados, ' +
    resultados.length + ' análisis.', false);
  if (window.performance && performance.mark) performance.mark('caso-listo');
}

// Archivos soltados o elegidos: sus nombres junto al botón y el caso entero de nuevo.
function casoRecibir(archivos) {
  const nombres = archivos.map((a) => a.name).join(', ');
  const nombre = $('casoNombres');
  nombre.textContent = archivos.length > 1 ? archivos.length + ' archivos: ' + nombres : nombres || 'Ningún archivo elegido';
  nombre.title = nombres;
  nombre.classList.toggle('elegido', archivos.length > 0);
  casoProcesar(archivos);
}

function casoElegir() {
  const campo = document.createElement('input');
  campo.type = 'file';
  campo.multiple = true;
  campo.accept = '.json,.csv,application/json,text/csv';
  campo.addEventListener('change', () => casoRecibir(campo.files ? [...campo.files] : []));
  campo.click();
}

function prepararCaso() {
  const zona = $('casoZona');
  $('casoElegir').addEventListener('click', casoElegir);
  zona.addEventListener('dragover', (ev) => {
    ev.preventDefault();
    zona.classList.add('encima');
  });
  zona.addEventListener('dragleave', () => zona.classList.remove('encima'));
  zona.addEventListener('drop', (ev) => {
    ev.preventDefault();
    zona.classList.remove('encima');
    const archivos = ev.dataTransfer && ev.dataTransfer.files;
    if (archivos && archivos.length) casoRecibir([...archivos]);
  });
  const svg = $('casoSVG');
  svg.addEventListener('pointerdown', casoPunteroAbajo);
  svg.addEventListener('pointermove', casoPunteroMovido);
  svg.addEventListener('pointerup', casoPunteroArriba);
  svg.addEventListener('pointerleave', () => { if (!linea.arrastre) casoOcultarGlobo(); });
  svg.addEventListener('wheel', casoRueda, { passive: false });
  $('casoAcercar').addEventListener('click', () => casoZoom(0.5));
  $('casoAlejar').addEventListener('click', () => casoZoom(2));
  $('casoAntes').addEventListener('click', () => casoDesplazar(-0.25));
  $('casoDespues').addEventListener('click', () => casoDesplazar(0.25));
  $('casoTodo').addEventListener('click', casoTodo);
  $('casoDescargar').addEventListener('click', casoDescargarSVG);
  // El ancho del dibujo sigue al de su recuadro (también al volver a mostrarse la pestaña).
  new ResizeObserver(() => {
    if (linea.modelo && $('casoLienzo').clientWidth > 0 && $('casoLienzo').clientWidth !== linea.ancho) casoPedirDibujo();
  }).observe($('casoLienzo'));
}
