// Funciones puras del guion de la página, importadas de web/js sin navegador ni programa: el
// orden por instante, las horas RFC 3339, el CSV, el reconocimiento de los archivos de un caso,
// su agrupación y las líneas de los resúmenes.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { describe, test } from 'node:test';
import vm from 'node:vm';

import { lineasResumen } from '../../web/js/analisis_vistas.mjs';
import { casoAgrupar, casoCamposCSV, casoMs, casoReconocer, casoUso } from '../../web/js/caso_archivos.mjs';
import { casoCarrilesTelemetria, casoFilas, casoReloj } from '../../web/js/caso_modelo.mjs';
import { casoLineasResumen } from '../../web/js/caso_resumen.mjs';
import { claveTiempo, entero, fmtNum, msUTC, nombreDestino, porInicio } from '../../web/js/formato.mjs';
import { LIMITE_RED, MIB, MSG_ARCHIVO, MSG_REPORTE_RED } from '../../web/js/limites.mjs';

// La página que une CMake: un solo guion que compila (sin import ni export sueltos ni un nombre
// declarado en dos partes) y sin archivos de estilos ni de guion aparte.
test('la página unida lleva su guion y sus estilos dentro', (t) => {
  if (!process.env.TROVAK_PAGINA) return t.skip('sin TROVAK_PAGINA (la da CTest)');
  const pagina = fs.readFileSync(process.env.TROVAK_PAGINA, 'utf8');
  const guiones = [...pagina.matchAll(/<script>([\s\S]*?)<\/script>/g)].map((m) => m[1]);
  assert.equal(guiones.length, 1);
  assert.doesNotThrow(() => new vm.Script(guiones[0]));
  assert.doesNotMatch(pagina, /<script [^>]*src=|<link [^>]*stylesheet|^@\w+@$/m);
  assert.equal((pagina.match(/<style>/g) || []).length, 1);
});

describe('orden e instantes', () => {
  test('porInicio ordena por el instante, no por el texto, y conserva el orden a igual instante', () => {
    const p = (inicio_utc, id) => ({ inicio_utc, id });
    const desordenadas = [
      p('2026-03-02T10:00:05.25Z', 'a'), p('2026-03-02T10:00:05Z', 'b'), p('2026-03-02T10:00:05.2Z', 'c'),
      p('2026-03-02T10:00:05.200000000Z', 'd'), p('2026-03-02T10:00:04.999999999Z', 'e'), p(undefined, 'f'),
    ];
    assert.deepEqual(desordenadas.sort(porInicio).map((x) => x.id), ['f', 'e', 'b', 'c', 'd', 'a']);
    assert.equal(claveTiempo('2026-03-02T10:00:05.2Z'), '2026-03-02T10:00:05.200000000Z');
  });

  test('msUTC y casoMs: fracción hasta nanosegundos, desfase solo en casoMs', () => {
    const base = Date.UTC(2026, 2, 2, 10, 0, 5);
    const casos = [
      // [texto, msUTC, casoMs]
      ['2026-03-02T10:00:05Z', base, base],
      ['2026-03-02T10:00:05.2Z', base + 200, base + 200],
      ['2026-03-02T10:00:05.123999999Z', base + 123, base + 123.999999],
      ['2026-03-02T12:00:05+02:00', NaN, base],
      ['2026-03-02T10:00:05.5z', NaN, base + 500],
      ['2026-03-02 10:00:05Z', NaN, NaN],
      ['2026-03-02T10:00:05', NaN, NaN],
      ['', NaN, NaN],
      [undefined, NaN, NaN],
    ];
    for (const [texto, utc, conDesfase] of casos) {
      assert.deepEqual(msUTC(texto), utc, 'msUTC ' + texto);
      const ms = casoMs(texto);
      if (Number.isNaN(conDesfase)) assert.ok(Number.isNaN(ms), 'casoMs ' + texto);
      else assert.ok(Math.abs(ms - conDesfase) < 1e-3, 'casoMs ' + texto + ' = ' + ms);
    }
  });

  test('números y destinos: lo que no es un número finito se muestra como raya', () => {
    const casos = [[12.34, '12.3', '12.34'], [0, '0.0', '0'], [NaN, '—', '—'], [Infinity, '—', '—'], ['5', '—', '—'], [null, '—', '—']];
    for (const [v, num, ent] of casos) assert.deepEqual([fmtNum(v), entero(v)], [num, ent], String(v));
    assert.deepEqual(['erp', 'otro', 'constructor'].map(nombreDestino), ['ERP', 'otro', 'constructor']);
  });
});

test('casoCamposCSV: comillas dobles, "" dentro y comillas mal puestas', () => {
  const casos = [
    ['a,b,c', ['a', 'b', 'c']],
    ['', ['']],
    ['a,', ['a', '']],
    [',,', ['', '', '']],
    ['"a,b",c', ['a,b', 'c']],
    ['"di ""hola""",x', ['di "hola"', 'x']],
    ['""', ['']],
    ['"sin cierre', null],
    ['"a"b,c', null],
    ['a"b,c', null],
  ];
  for (const [linea, campos] of casos) assert.deepEqual(casoCamposCSV(linea), campos, linea);
});

describe('archivos de un caso', () => {
  // Un archivo con el tamaño que se quiera sin reservarlo: solo se lee lo que se pide.
  const archivo = (name, texto, size = Buffer.byteLength(texto)) => ({
    name, size,
    arrayBuffer: () => new Blob([texto]).arrayBuffer(),
    slice: () => archivo(name, texto),
  });
  const red = (sesion) => JSON.stringify({ esquema: 'quelmar/2', sesion, corrida: 'c' + sesion });

  test('casoReconocer: el tipo por el contenido y el límite de cada tipo', async () => {
    const casos = [
      [archivo('red.json', '\uFEFF' + red('s1')), { tipo: 'red' }],
      [archivo('vistas.json', '  {"esquema":"quelmar/vista/1","sesion":"s1"}'), { tipo: 'vistas' }],
      [archivo('grande.json', red('s1'), LIMITE_RED + 1), { tipo: 'red', motivo: MSG_REPORTE_RED }],
      [archivo('enorme.json', red('s1'), 9 * MIB), { tipo: 'red', motivo: MSG_REPORTE_RED }],
      [archivo('enorme.json', '{"x":1}', 9 * MIB), { motivo: 'Mayor que 8 MiB y sin el esquema de un informe de red ni de ingreso.' }],
      [archivo('roto.json', '{"esquema":'), { motivo: 'JSON ilegible: no se puede leer como informe.' }],
      [archivo('otro.json', '{"esquema":"otro/1"}'), { motivo: 'JSON con un esquema que no es de red ni de ingreso («otro/1»).' }],
      [archivo('lista.json', '[1]'), { motivo: 'JSON sin el esquema de un informe de red ni de ingreso.' }],
      [archivo('a.csv', 'utc_minuto,paso,metodo,conteo,medidos,mayor_60s,mediana_ms,p95_ms,max_ms\r\nx'), { tipo: 'apache' }],
      [archivo('f.csv', 'utc_minuto,clase,conteo\n'), { tipo: 'fpm' }],
      [archivo('t.csv', 'boot_id,"timestamp_utc",TcpExt_ListenDrops,TcpExt_ListenOverflows,TcpExt_TCPSynRetrans,extra'), { tipo: 'telemetria' }],
      [archivo('t.csv', 'utc_minuto,clase,conteo\n', 8 * MIB + 1), { tipo: 'fpm', motivo: MSG_ARCHIVO }],
      [archivo('x.csv', 'uno,dos,tres,cuatro'), { motivo: 'CSV con una cabecera que no es de telemetría, Apache ni PHP-FPM («uno,dos,tres…»).' }],
      [archivo('x.txt', 'hola'), { motivo: 'No es un informe JSON ni un CSV con una cabecera conocida.' }],
      [archivo('vacio.json', ''), { motivo: 'Archivo vacío.' }],
    ];
    for (const [a, esperado] of casos) {
      const r = await casoReconocer(a);
      assert.deepEqual({ tipo: r.tipo, motivo: r.motivo }, { tipo: undefined, motivo: undefined, ...esperado }, a.name);
      assert.equal(r.nombre, a.name);
    }
  });

  test('casoAgrupar: la sesión de la mayoría, las demás y los CSV repetidos aparte', () => {
    const inf = (tipo, sesion) => ({ tipo, datos: { sesion } });
    const csv = (tipo) => ({ tipo, texto: '' });
    const items = [inf('red', 's2'), inf('vistas', 's1'), inf('red', 's1'), csv('apache'), csv('apache'),
      { tipo: 'red', motivo: 'x' }, csv('telemetria')];
    const caso = casoAgrupar(items);
    assert.equal(caso.sesion, 's1');
    assert.deepEqual([caso.redes, caso.vistas].map((l) => l.map((it) => items.indexOf(it))), [[2], [1]]);
    assert.equal(caso.apache, items[3]);
    assert.deepEqual(items.map((it) => casoUso(it, caso.sesion)), [
      'Otra sesión (s2): no se mezcla con la del caso (s1).', 'Se analiza.', 'Se analiza.', 'Se analiza.',
      'Ya hay un archivo de este tipo en el caso; este no se usa.', 'Rechazado: x', 'Se analiza.']);

    // A igualdad de informes, la sesión del primero; sin la otra mitad, los CSV no tienen uso.
    const solos = [inf('vistas', 'b'), inf('vistas', 'a'), csv('telemetria'), csv('fpm')];
    const otro = casoAgrupar(solos);
    assert.equal(otro.sesion, 'b');
    assert.deepEqual(solos.slice(2).map((it) => casoUso(it, otro.sesion)), [
      'Sin análisis aplicable: falta una corrida de red con la que cruzarla.', 'Se analiza.']);
  });
});

describe('líneas de los resúmenes', () => {
  test('lineasResumen: máximos por filtro, el primero a igualdad, y lo que falta dicho', () => {
    const r = {
      peticiones: [
        { paso: 'login_post', tipo: 'main_frame', primera_respuesta_ms: 900, duracion_ms: 'x' },
        { paso: 'menu', tipo: 'xmlhttprequest', primera_respuesta_ms: 1500 },
        { paso: 'otro', tipo: 'xmlhttprequest', primera_respuesta_ms: 1500, duracion_ms: 2000 },
        null,
      ],
      navegaciones: [{}],
      pedidos_incompletos: 2,
      navegaciones_omitidas: 1,
    };
    const a = {
      sesion: 's', estado: 'completa', enlace_declarado: 'wifi', paso_mas_lento: null,
      vista_mas_lenta: { vista: 'inicio', mediana_ms: 12, medida: 'load' },
      vistas: [{ vista: 'inicio', evidencias: ['e1'] }, { vista: 'x' }], notas: ['n1'],
    };
    assert.deepEqual(lineasResumen(a, r), [
      'Sesión s · completa · wifi',
      'Sin mediana de duración completa por paso',
      'Vista con mayor mediana: inicio · 12.0 ms (load)',
      'Mayor espera hasta primera respuesta en ingreso: login_post · 900.0 ms',
      'AJAX con mayor primera respuesta observada: menu · 1500.0 ms',
      'Mayor primera respuesta observada (todos los pasos): menu · 1500.0 ms',
      'Mayor duración completa observable: otro · 2000.0 ms',
      'Red, TLS, colas y aplicación pueden contribuir. Una espera elevada o respuestas escalonadas no demuestran contención en session_start().',
      'Cobertura: 4 peticiones, 1 navegaciones, 2 incompletas y 1 omitidas.',
      'inicio: e1',
      'n1',
    ]);
    const vacias = lineasResumen({ sesion: 's', estado: 'e', enlace_declarado: 'cable' }, {});
    assert.deepEqual(vacias.slice(2, 7), ['Sin vista medible', 'Sin primera respuesta medible para pasos de ingreso',
      'Sin primera respuesta AJAX medible', 'Sin primera respuesta observada',
      'Sin duración completa observable (no se sustituye por la espera a primera respuesta)']);
  });

  test('casoLineasResumen: los pasos lentos frente a la carga del servidor en sus minutos', () => {
    const item = {};
    const vistas = {
      tipo: 'vistas', item,
      datos: { analisis: {}, reporte: { enlace_declarado: 'wifi', corrida: 'abcdef123', peticiones: [
        { paso: 'login_post', inicio_utc: '2026-03-02T10:00:30Z', duracion_ms: 12000 },
        { paso: 'menu', inicio_utc: '2026-03-02T10:05:00Z', duracion_ms: 50 },
      ] } },
    };
    const apache = (mayor_60s) => ({ tipo: 'apache', item, datos: { minutos: [
      { utc_minuto: '2026-03-02T10:00:00Z', observados: [{ mayor_60s, p95_ms: 61000 }] },
      { utc_minuto: '2026-03-02T10:05:00Z', observados: [{ mayor_60s: 9 }] },
    ] } });
    const casos = [
      [[vistas], 'Ingreso wifi · abcdef: los pasos lentos empiezan en 1 minuto; sin agregados del servidor no se sabe si coincidieron con carga.'],
      [[vistas, apache(1)], 'Ingreso wifi · abcdef: los pasos lentos empiezan en 1 minuto y coinciden con carga en el servidor: el servidor web registró 1 petición de 60 s o más (P95 máximo 61000.0 ms).'],
      [[vistas, apache(0)], 'Ingreso wifi · abcdef: los pasos lentos empiezan en 1 minuto y no coinciden con carga registrada en el servidor: el servidor web registró 0 peticiones de 60 s o más (P95 máximo 61000.0 ms).'],
      [[vistas, { ...apache(1), error: 'x' }], 'Ingreso wifi · abcdef: los pasos lentos empiezan en 1 minuto; sin agregados del servidor no se sabe si coincidieron con carga.'],
      [[], 'No hay análisis que resumir: ningún archivo del caso se pudo usar.'],
    ];
    for (const [resultados, primera] of casos) assert.equal(casoLineasResumen(resultados)[0], primera);
    assert.equal(casoLineasResumen([vistas, { ...apache(1), error: 'x' }]).at(-1),
      '1 análisis no se pudo hacer; su motivo está en la lista de abajo.');
  });
});

describe('modelo de la línea de tiempo', () => {
  test('casoFilas: intervalos sin solaparse, a partir de la octava fila todo en la última', () => {
    const iv = (t0, t1) => ({ t0, t1 });
    const pocos = [iv(0, 10), iv(5, 8), iv(10, 20), iv(8, 9)];
    assert.equal(casoFilas(pocos), 2);
    assert.deepEqual(pocos.map((e) => e.fila), [0, 1, 0, 1]);
    const muchos = Array.from({ length: 10 }, (_, i) => iv(i, 100));
    assert.equal(casoFilas(muchos), 8);
    assert.deepEqual(muchos.map((e) => e.fila), [0, 1, 2, 3, 4, 5, 6, 7, 7, 7]);
  });

  test('casoReloj: el desplazamiento del cruce con la telemetría, o la hora del equipo', () => {
    const it = { datos: { corrida: 'abcdef99', ciclos: [{ red: { tipo: 'cable' } }] } };
    const cruce = (eventos) => ({ datos: { eventos, nota_reloj: 'NTP.' } });
    const casos = [
      [undefined, 0, 'Red cable · abcdef: hora del equipo; sin cruce con la telemetría no hay corrección de reloj.'],
      [{ error: 'x' }, 0, 'Red cable · abcdef: hora del equipo; el cruce con la telemetría no se pudo hacer.'],
      [cruce([]), 0, 'Red cable · abcdef: hora del equipo sin corregir (el cruce no tuvo eventos que den el desplazamiento). NTP.'],
      [cruce([{}, { hora_cliente_utc: '2026-03-02T10:00:00Z', hora_corregida_utc: '2026-03-02T09:59:58.5Z' }]), -1500,
        'Red cable · abcdef: hora corregida con NTP, -1500.0 ms, según el cruce con la telemetría. NTP.'],
    ];
    for (const [c, desfase, nota] of casos) assert.deepEqual(casoReloj(it, c), { desfase, nota });
  });

  test('casoCarrilesTelemetria: aumentos entre filas del mismo arranque; las bajadas no cuentan', () => {
    const csv = [
      'timestamp_utc,boot_id,TcpExt_ListenDrops,TcpExt_TCPSynRetrans,psi_memory_full_total,vm_pswpout,page_size_bytes',
      '2026-03-02T10:00:00Z,b1,10,5,0,0,4096',
      '2026-03-02T10:00:10Z,b1,13,4,1000000,256,4096',
      '2026-03-02T10:00:20Z,b2,0,0,0,0,4096',
      '"mal,',
      '2026-03-02T10:00:30Z,b2,2,1,,0,8192',
    ].join('\r\n');
    const carriles = casoCarrilesTelemetria(csv);
    const t = (s) => Date.parse('2026-03-02T10:00:' + s + 'Z');
    assert.deepEqual(carriles.map((c) => [c.nombre, c.elementos.map((e) => [e.t0, e.t1, e.valor])]), [
      ['Drops (ListenDrops Δ)', [[t('00'), t('10'), 3], [t('20'), t('30'), 2]]],
      ['SYN reenviados Δ', [[t('20'), t('30'), 1]]],
      ['PSI memoria full %', [[t('00'), t('10'), 10]]],
      ['Swap out MiB', [[t('00'), t('10'), 1]]],
    ]);
  });
});
