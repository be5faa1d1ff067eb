// Cruzar y comparar corridas de red.
// Parte del guion de la página (web/partes.cmake): comparte el ámbito de las demás.

function correlacionarRed() {
  return pulsarAnalisis({
    boton: 'correlacionar',
    resultado: 'corrResult',
    estado: 'corrStatus',
    trabajo: async () => {
      const reporteRed = await leerReporteRed('cliFile');
      const csv = await leerTexto('srvFile', LIMITE_CSV);
      const c = await api('/api/v2/correlacion', { reporte: reporteRed, csv });
      dibujarCruceRed(c, $('corrMeta'), $('corrTable'));
      return 'Cruce local terminado.';
    },
  });
}

function dibujarCruceRed(c, meta, tabla) {
  const cob = c.cobertura || {};
  meta.textContent = 'Sesión ' + c.sesion + ' · ' + c.nota_reloj + ' · ' + cero(cob.observados) + '/' +
    cero(cob.eventos) + ' eventos observados; ' + cero(cob.con_hueco) + ' con hueco, ' + cero(cob.sin_cobertura) + ' sin cobertura.';
  const flecha = (x, y) => entero(x) + '→' + entero(y);
  llenarTabla(tabla, lista(c.eventos).map((e) => [
    fmtHora(e.hora_cliente_utc) + (e.hora_corregida_utc ? ' · NTP ' + fmtHora(e.hora_corregida_utc) : ''),
    nombreDestino(e.destino),
    fmtNum(e.tcp_ms) + '/' + fmtNum(e.tls_ms),
    fmtNum(e.espera_ms) + '/' + fmtNum(e.ttfb_ms),
    fmtHora(e.servidor_desde_utc) + ' → ' + fmtHora(e.servidor_hasta_utc),
    e.estado_cobertura + (e.hueco ? ' (hueco)' : ''),
    [e.listen_drops_delta, e.listen_overflows_delta, e.syn_retrans_delta].map(entero).join('/'),
    flecha(e.q_desde, e.q_hasta),
    flecha(e.conntrack_desde, e.conntrack_hasta),
    fmtNum(e.swapout_mib),
    fmtNum(e.psi_mem_full_pct),
    e.nota,
  ]));
}

function compararRed() {
  return pulsarAnalisis({
    boton: 'comparar',
    resultado: 'compResult',
    estado: 'compStatus',
    trabajo: async () => {
      const a = await leerReporteRed('compA');
      const b = await leerReporteRed('compB');
      const c = await api('/api/v2/comparacion', { a, b });
      dibujarComparacionRed(c, $('compMeta'), $('compTabla'));
      return 'Comparación local terminada.';
    },
  });
}

function dibujarComparacionRed(c, meta, tabla) {
  meta.textContent = c.nota + ' Diferencia TCP Wi-Fi − cable: ' + fmtNum(c.delta_tcp_mediana_ms) +
    ' ms; TTFB: ' + fmtNum(c.delta_ttfb_mediana_ms) + ' ms.';
  const fila = (nombre, d) => [nombre, d && d.intentos, d && d.fallos,
    fmtNum(d && d.tcp && d.tcp.mediana_ms), fmtNum(d && d.ttfb && d.ttfb.mediana_ms)];
  llenarTabla(tabla, [fila('Cable', c.cable), fila('Wi-Fi', c.wifi)]);
}
