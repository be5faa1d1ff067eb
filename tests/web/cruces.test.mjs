// Pestaña "Cruzar y comparar" del panel técnico: cruce de una corrida de red exportada con la
// telemetría del servidor y comparación de dos corridas (cable y Wi-Fi). Los archivos se suben
// por sus campos; lo dibujado se compara con la respuesta del programa de verdad.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { bancoAnalisis, ent, filas, hora, n1, oculto } from './banco_analisis.mjs';
import { guardarArtefacto, infraccionesGraves } from './entorno.mjs';
import { CSV_TELEMETRIA, corridaRed, rellenar } from './reportes_analisis.mjs';

const banco = bancoAnalisis('tvk-web-cruces-');
const { subir, pulsar, alPrograma } = banco;
const abrir = (viewport) => banco.abrir(viewport, 'tabCruzar');

const NOMBRES = { erp: 'ERP', estatico: 'CSS estático', google: 'Google', cloudflare: 'Cloudflare' };

const DOS_MIB = 2 * 1024 * 1024;
const MSG_RED = 'Seleccione un reporte JSON válido de hasta 2 MiB.';
const MSG_ARCHIVO = 'Seleccione un archivo dentro del límite de tamaño.';
const WIFI = '1f1e2d3c4b5a69788796a5b4';

describe('correlación con el servidor', () => {
  test('línea de datos y tabla de eventos como responde el programa', async () => {
    const p = await abrir();
    const reporte = corridaRed();
    await subir(p, 'cliFile', 'corrida.json', JSON.stringify(reporte, null, 2));
    await subir(p, 'srvFile', 'servidor.csv', CSV_TELEMETRIA);
    const pedido = p.waitForRequest((r) => r.url().endsWith('/api/v2/correlacion'));
    assert.deepEqual(await pulsar(p, 'correlacionar', 'corrStatus'), ['Cruce local terminado.', false]);
    assert.deepEqual(JSON.parse((await pedido).postData()), { reporte, csv: CSV_TELEMETRIA });
    const c = await alPrograma('/api/v2/correlacion', { reporte, csv: CSV_TELEMETRIA });

    const k = c.cobertura;
    assert.equal(await p.locator('#corrMeta').textContent(), `Sesión ${c.sesion} · ${c.nota_reloj} · ${k.observados}/${k.eventos} ` +
      `eventos observados; ${k.con_hueco} con hueco, ${k.sin_cobertura} sin cobertura.`);
    assert.deepEqual([k.eventos, k.observados, k.con_hueco, k.sin_cobertura], [4, 3, 2, 1]);

    const dibujadas = await filas(p, 'corrTable');
    assert.deepEqual(dibujadas, c.eventos.map((e) => [
      hora(e.hora_cliente_utc) + (e.hora_corregida_utc ? ` · NTP ${hora(e.hora_corregida_utc)}` : ''),
      NOMBRES[e.destino], `${n1(e.tcp_ms)}/${n1(e.tls_ms)}`, `${n1(e.espera_ms)}/${n1(e.ttfb_ms)}`,
      `${hora(e.servidor_desde_utc)} → ${hora(e.servidor_hasta_utc)}`, e.estado_cobertura + (e.hueco ? ' (hueco)' : ''),
      [e.listen_drops_delta, e.listen_overflows_delta, e.syn_retrans_delta].map(ent).join('/'),
      `${ent(e.q_desde)}→${ent(e.q_hasta)}`, `${ent(e.conntrack_desde)}→${ent(e.conntrack_hasta)}`,
      n1(e.swapout_mib), n1(e.psi_mem_full_pct), e.nota,
    ]));
    // Un evento observado con reloj NTP, uno parcial con hueco (contador que bajó y cola ausente)
    // y otro sin cobertura.
    assert.deepEqual(dibujadas[0].slice(0, 11), ['2025-03-10 09:00:30.01 Z · NTP 2025-03-10 09:00:29.99766 Z', 'ERP', '650.0/34.3',
      '61.5/120.5', '2025-03-10 09:00:00 Z → 2025-03-10 09:00:40 Z', 'aproximado', '2/0/4', '0→3', '5000→5200', '1.0', '3.0']);
    assert.deepEqual(dibujadas[1].slice(1, 9), ['Google', '21.5/34.3', '61.5/120.5', '2025-03-10 09:00:40 Z → 2025-03-10 09:01:40 Z',
      'parcial (hueco)', '—/0/6', '3→—', '5200→5300']);
    assert.deepEqual(dibujadas[3].slice(4, 11), ['— → —', 'sin_datos', '—/—/—', '—→—', '—→—', '—', '—']);
  });

  test('archivos faltantes, JSON ilegible y rechazos del programa', async () => {
    const p = await abrir();
    const llamadas = () => p.pedidos.filter((x) => x === 'POST /api/v2/correlacion').length;
    assert.deepEqual(await pulsar(p, 'correlacionar', 'corrStatus'), [MSG_RED, true]);
    await subir(p, 'cliFile', 'roto.json', '{"esquema": "quelmar/2",');
    assert.deepEqual(await pulsar(p, 'correlacionar', 'corrStatus'), [MSG_RED, true]);
    await subir(p, 'cliFile', 'corrida.json', JSON.stringify(corridaRed()));
    assert.deepEqual(await pulsar(p, 'correlacionar', 'corrStatus'), [MSG_ARCHIVO, true], 'sin CSV');
    assert.equal(llamadas(), 0);

    const casos = [
      { nombre: 'CSV solo con cabecera', csv: CSV_TELEMETRIA.split('\n')[0] + '\n', error: 'CSV sin muestras de servidor' },
      { nombre: 'corrida sin consentimiento', reporte: { ...corridaRed(), consentimiento_exportacion: false },
        error: 'archivo QUELMAR 2 no válido o fuera de límites' },
    ];
    for (const c of casos) {
      if (c.reporte) await subir(p, 'cliFile', 'corrida.json', JSON.stringify(c.reporte));
      await subir(p, 'srvFile', 'servidor.csv', c.csv ?? CSV_TELEMETRIA);
      assert.deepEqual(await pulsar(p, 'correlacionar', 'corrStatus'), [c.error, true], c.nombre);
      assert.equal(await oculto(p, 'corrResult'), true, c.nombre);
      assert.equal(await p.locator('#correlacionar').isDisabled(), false, c.nombre);
    }
    assert.equal(llamadas(), 2);
  });
});

describe('comparación de corridas cable y Wi-Fi', () => {
  test('límite de 2 MiB en la página, resultado como responde el programa y rechazos', async () => {
    const p = await abrir();
    const llamadas = () => p.pedidos.filter((x) => x === 'POST /api/v2/comparacion').length;
    const cable = corridaRed();
    const wifi = corridaRed({ tipo: 'wifi', corrida: WIFI, tcp: 40 });

    // Sin archivos, y con uno de 2 MiB + 1 byte: rechazado antes de llamar al programa.
    assert.deepEqual(await pulsar(p, 'comparar', 'compStatus'), [MSG_RED, true]);
    await subir(p, 'compA', 'cable.json', rellenar(JSON.stringify(cable), DOS_MIB));
    await subir(p, 'compB', 'wifi.json', rellenar(JSON.stringify(wifi), DOS_MIB + 1));
    assert.deepEqual(await pulsar(p, 'comparar', 'compStatus'), [MSG_RED, true]);
    assert.equal(llamadas(), 0);

    // Exactamente 2 MiB pasa, y también un archivo con marca BOM; el orden de subida no importa.
    for (const [a, b] of [[cable, wifi], [wifi, cable]]) {
      await subir(p, 'compA', 'a.json', rellenar(JSON.stringify(a), DOS_MIB));
      await subir(p, 'compB', 'b.json', '\uFEFF' + JSON.stringify(b));
      const pedido = p.waitForRequest((r) => r.url().endsWith('/api/v2/comparacion'));
      assert.deepEqual(await pulsar(p, 'comparar', 'compStatus'), ['Comparación local terminada.', false]);
      assert.deepEqual(JSON.parse((await pedido).postData()), { a, b });
      const c = await alPrograma('/api/v2/comparacion', { a, b });
      assert.equal(await p.locator('#compMeta').textContent(),
        `${c.nota} Diferencia TCP Wi-Fi − cable: ${n1(c.delta_tcp_mediana_ms)} ms; TTFB: ${n1(c.delta_ttfb_mediana_ms)} ms.`);
      const fila = (nombre, d) => [nombre, String(d.intentos), String(d.fallos), n1(d.tcp?.mediana_ms), n1(d.ttfb?.mediana_ms)];
      assert.deepEqual(await filas(p, 'compTabla'), [fila('Cable', c.cable), fila('Wi-Fi', c.wifi)]);
      assert.deepEqual(await filas(p, 'compTabla'), [['Cable', '5', '0', '21.5', '120.5'], ['Wi-Fi', '5', '0', '40.0', '120.5']]);
      assert.match(await p.locator('#compMeta').textContent(), /Diferencia TCP Wi-Fi − cable: 18\.5 ms; TTFB: 0\.0 ms\.$/);
    }

    // Dos corridas por cable: el texto del programa, resultado oculto.
    await subir(p, 'compA', 'a.json', JSON.stringify(cable));
    await subir(p, 'compB', 'b.json', JSON.stringify(corridaRed({ corrida: WIFI })));
    assert.deepEqual(await pulsar(p, 'comparar', 'compStatus'),
      ['se necesitan una corrida por cable y otra Wi-Fi con tipo no ambiguo', true]);
    assert.equal(await oculto(p, 'compResult'), true);
  });
});

describe('accesibilidad y capturas', () => {
  for (const viewport of [{ width: 1280, height: 900 }, { width: 390, height: 844 }]) {
    test(`pestaña con cruce y comparación a ${viewport.width} px`, async () => {
      const p = await abrir(viewport);
      await subir(p, 'cliFile', 'corrida.json', JSON.stringify(corridaRed()));
      await subir(p, 'srvFile', 'servidor.csv', CSV_TELEMETRIA);
      assert.deepEqual(await pulsar(p, 'correlacionar', 'corrStatus'), ['Cruce local terminado.', false]);
      await subir(p, 'compA', 'a.json', JSON.stringify(corridaRed()));
      await subir(p, 'compB', 'b.json', JSON.stringify(corridaRed({ tipo: 'wifi', corrida: WIFI, tcp: 40 })));
      assert.deepEqual(await pulsar(p, 'comparar', 'compStatus'), ['Comparación local terminada.', false]);
      assert.deepEqual(await infraccionesGraves(p), []);
      const desborde = await p.evaluate(() => document.documentElement.scrollWidth - document.documentElement.clientWidth);
      assert.equal(desborde, 0, 'la pestaña desborda a lo ancho');
      await p.screenshot({ path: guardarArtefacto(`cruzar-${viewport.width}x${viewport.height}.png`), fullPage: true });
    });
  }
});
