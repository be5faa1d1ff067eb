// Pantalla de inicio y medición de ingreso guiada contra la compilación de pruebas en marcha,
// con el navegador privado sustituido por un guion (TROVAK_NAVEGADOR_PRUEBA) que espera la
// orden de la prueba antes de imprimir su informe. Las consultas de cada 5 s se adelantan con
// el reloj de Playwright. Solo unos pocos estados que el programa no puede dar a voluntad (una
// corrida de red en curso, la carpeta temporal sin retirar) se sustituyen con page.route.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, afterEach, before, describe, test } from 'node:test';

import { abrirNavegador, arrancarPrograma, guardarArtefacto, infraccionesGraves } from './entorno.mjs';
import { estadoCon, informe } from './informes.mjs';

const aqui = path.dirname(fileURLToPath(import.meta.url));
const SUSTITUTO = path.join(aqui, '..', 'ingreso', 'navegador_sustituto.sh');
const CODIGO = 'abcdef0123456789abcdef01';

// Navegador sustituto gobernado por archivos: anota que arrancó, espera el archivo "orden"
// (INFORME, ESPERA, SALIDA del sustituto; dos minutos como mucho, luego sale sin informe) y
// sigue con el sustituto de las pruebas.
function sustitutoControlado() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tvk-web-sustituto-'));
  const guion = path.join(dir, 'navegador');
  fs.writeFileSync(guion, [
    '#!/bin/sh',
    `d='${dir}'`,
    ': > "$d/arrancado"',
    'i=0',
    'while [ ! -e "$d/orden" ] && [ $i -lt 2400 ]; do sleep 0.05; i=$((i + 1)); done',
    'INFORME=vacio',
    '[ -e "$d/orden" ] && . "$d/orden"',
    'rm -f "$d/orden" "$d/arrancado"',
    'export INFORME ESPERA SALIDA',
    `exec /bin/sh '${SUSTITUTO}' "$@"`,
    '',
  ].join('\n'), { mode: 0o755 });
  return {
    guion,
    arrancado: () => fs.existsSync(path.join(dir, 'arrancado')),
    // Escribe la orden de una vez (renombrando) para que el guion nunca lea media orden.
    ordenar(ajustes) {
      const texto = Object.entries(ajustes).map(([k, v]) => `${k}=${v}\n`).join('');
      fs.writeFileSync(path.join(dir, 'orden.tmp'), texto);
      fs.renameSync(path.join(dir, 'orden.tmp'), path.join(dir, 'orden'));
    },
    borrar: () => fs.rmSync(dir, { recursive: true, force: true }),
  };
}

// Un programa con su navegador sustituto y su propio Chromium.
async function montar({ plazoMs, sinNavegador = false } = {}) {
  const sustituto = sinNavegador ? null : sustitutoControlado();
  const entorno = {};
  if (sustituto) entorno.TROVAK_NAVEGADOR_PRUEBA = sustituto.guion;
  if (plazoMs) entorno.TROVAK_PLAZO_INGRESO_PRUEBA_MS = String(plazoMs);
  const prog = await arrancarPrograma({ entorno });
  const nav = await abrirNavegador({ origen: prog.origen });
  const banco = {
    prog,
    nav,
    sustituto,
    paginas: [],
    // GET o POST al programa, como otra página abierta.
    async api(ruta, cuerpo) {
      const r = await fetch(prog.origen + ruta, {
        method: cuerpo === undefined ? 'GET' : 'POST',
        headers: { 'X-Token': prog.token, 'Content-Type': 'application/json' },
        body: cuerpo === undefined ? undefined : JSON.stringify(cuerpo),
      });
      return { status: r.status, json: await r.json() };
    },
    // Espera a que el programa termine la corrida de ingreso y devuelve su estado.
    async esperarFin() {
      for (let i = 0; i < 300; i += 1) {
        const e = (await banco.api('/api/v22/estado')).json;
        if (!e.corriendo) return e;
        await new Promise((r) => setTimeout(r, 50));
      }
      throw new Error('la corrida de ingreso no terminó');
    },
    async cerrar() {
      for (const p of banco.paginas.splice(0)) await p.close().catch(() => {});
      // Una corrida pendiente termina sin informe antes de cerrar el programa.
      if (sustituto && prog.vivo() && (await banco.api('/api/v22/estado')).json.corriendo) {
        sustituto.ordenar({ INFORME: 'vacio' });
        await banco.esperarFin();
      }
      await nav.cerrar();
      await prog.cerrar();
      sustituto?.borrar();
    },
  };
  return banco;
}

// Página nueva con el reloj de Playwright; `antes` prepara rutas antes de cargarla.
async function abrir(banco, { viewport, antes } = {}) {
  const p = await banco.nav.contexto.newPage();
  p.erroresScript = [];
  p.on('pageerror', (e) => p.erroresScript.push(e.message));
  p.pedidos = [];
  p.on('request', (r) => p.pedidos.push([r.method() + ' ' + new URL(r.url()).pathname, r.postData()]));
  banco.paginas.push(p);
  if (viewport) await p.setViewportSize(viewport);
  await p.clock.install();
  if (antes) await antes(p);
  await p.goto(banco.prog.direccion);
  return p;
}

// Retiene la primera petición a `patron` hasta que se llame a la función devuelta; entonces la
// contesta `alSoltar` (por defecto, el programa). Las siguientes pasan sin más.
async function retener(p, patron, alSoltar = (r) => r.continue()) {
  let soltar;
  const suelta = new Promise((r) => { soltar = r; });
  let usada = false;
  await p.route(patron, async (r) => {
    if (usada) return r.fallback();
    usada = true;
    await suelta;
    return alSoltar(r);
  });
  return soltar;
}

const pedidosA = (p, ruta) => p.pedidos.filter(([r]) => r === ruta).map(([, cuerpo]) => cuerpo);

// Adelanta el reloj 5 s y espera la respuesta de la consulta de estado de ingreso.
async function siguienteConsulta(p) {
  const respuesta = p.waitForResponse((r) => r.url().endsWith('/api/v22/estado'));
  await p.clock.runFor(5000);
  await respuesta;
  await p.evaluate(() => new Promise((r) => setTimeout(r, 0)));
}

// Lo que muestra la guía: título, mensaje, si es error, estilo de la caja, pasos y etiqueta.
const guia = (p) => p.evaluate(() => {
  const $ = (id) => document.getElementById(id);
  return {
    titulo: $('onceEstadoTitulo').textContent,
    mensaje: $('onceStatus').textContent,
    error: $('onceStatus').classList.contains('error'),
    caja: $('onceStatusBox').className,
    pasos: [1, 2, 3].map((i) => {
      const li = $('step' + i);
      return [li.querySelector('.paso-numero').textContent, li.classList.contains('actual'), li.getAttribute('aria-current')];
    }),
    resumen: $('onceResumen').textContent,
    etiqueta: $('onceResultadoEstado').textContent,
    banner: !$('onceBannerRed').hidden,
  };
});

const MSG_REVISE_CODIGO = 'El código opcional del Panel técnico no es válido. Corríjalo allí o déjelo vacío.';
const MSG_NO_ABRE = 'No se pudo abrir la ventana de medición. Compruebe si hay otra prueba activa o contacte a soporte.';
const MSG_LIMPIEZA = ' No fue posible retirar todos los archivos temporales privados; avise a soporte.';
const NOTA_LIMPIEZA = ' No se pudo retirar por completo el directorio temporal privado; su retirada queda pendiente.';

// Filas de la guía: título, mensaje, estilo de la caja y paso actual.
const FILAS = {
  preparando: ['Preparando', 'Comprobando disponibilidad…', '', 1],
  listo: ['Listo para medir', 'Marque la autorización y pulse Iniciar medición.', '', 1],
  abriendo: ['Medición en curso', 'Abriendo la ventana privada…', 'en-curso', 2],
  enCurso: ['Medición en curso', 'Complete su ingreso allí, espere el fin de la medición y guarde el resultado antes de cerrar la ventana.', 'en-curso', 2],
  resultado: ['Resultado disponible', 'La captura terminó y está lista para descargar. Marque la autorización de abajo.', 'listo', 3],
  otraPrueba: ['Otra prueba en curso', 'Finalice la prueba de red en el panel técnico antes de iniciar una medición de ingreso.', '', 1],
  sinArchivo: ['Sin archivo', 'La ventana se cerró sin guardar el resultado. Puede iniciar otra medición si lo desea.', 'error', 1],
  plazo: ['No se completó', 'Se agotó el tiempo de la ventana. Puede iniciar otra medición.', 'error', 1],
  fallo: ['No se completó', 'No se pudo completar la medición. Si persiste, contacte a soporte o consulte el panel técnico.', 'error', 1],
  noDisponible: (motivo) => ['No disponible', motivo + ' Mientras tanto puede medir la conexión de red de este equipo.', 'error', 1],
  sinConexion: ['Sin conexión local', 'No fue posible comprobar el estado. Espere unos segundos o vuelva a abrir el programa.', 'error', 1],
  revise: (mensaje) => ['Revise antes de continuar', mensaje, 'error', 1],
};

// Espera a que la guía muestre la fila y comprueba todo lo que la acompaña. `paso` del caso
// "revise" es el de la fila de debajo; ese caso no comprueba los pasos.
async function esperarFila(p, fila, { extra = '', pasos = true } = {}) {
  const [titulo, mensaje, estilo, paso] = fila;
  const esperado = mensaje + extra;
  try {
    await p.waitForFunction(([t, m]) => document.getElementById('onceEstadoTitulo').textContent === t &&
      document.getElementById('onceStatus').textContent === m, [titulo, esperado], { timeout: 15000 });
  } catch (e) {
    const g = await guia(p);
    assert.fail(`la guía no llegó a "${titulo}: ${esperado}"; muestra "${g.titulo}: ${g.mensaje}"`);
  }
  const g = await guia(p);
  assert.equal(g.error, estilo === 'error', `color de error en "${titulo}"`);
  assert.equal(g.caja, 'caja-estado' + (estilo ? ' ' + estilo : ''));
  if (pasos) {
    assert.deepEqual(g.pasos, [1, 2, 3].map((i) => [i < paso ? '✓' : String(i), i === paso, i === paso ? 'step' : null]),
      `pasos de "${titulo}"`);
  }
  return g;
}

const desactivados = (p, ids) => p.$$eval(ids.map((i) => '#' + i).join(','), (es) => es.map((e) => [e.id, e.disabled]))
  .then((pares) => Object.fromEntries(pares));
const texto = (p, id) => p.locator('#' + id).textContent();
const esError = (p, id) => p.locator('#' + id).evaluate((e) => e.classList.contains('error'));

function comprobarSinErrores(banco) {
  for (const p of banco.paginas) assert.deepEqual(p.erroresScript, [], 'errores de script en la página');
  assert.deepEqual(banco.nav.ajenas, [], 'la página pidió algo fuera del programa');
}

describe('medición guiada con el navegador sustituto', () => {
  let b;
  let p;
  before(async () => {
    b = await montar();
  });
  after(async () => {
    await b?.cerrar();
  });
  afterEach(() => comprobarSinErrores(b));

  test('al cargar: todo inhabilitado y "Preparando" hasta el primer estado; luego "Listo para medir"', async () => {
    let soltar;
    p = await abrir(b, {
      antes: async (pg) => { soltar = await retener(pg, '**/api/v22/estado'); },
    });
    await p.waitForSelector('#medir[aria-busy="false"]', { state: 'attached' });
    await esperarFila(p, FILAS.preparando);
    assert.deepEqual(await desactivados(p, ['onceConfirmar', 'onceIniciar', 'onceConsentir', 'onceExportar', 'onceSesion', 'onceEnlace']), {
      onceConfirmar: true, onceIniciar: true, onceConsentir: true, onceExportar: true, onceSesion: true, onceEnlace: true,
    });
    assert.equal(await texto(p, 'onceNotaTecnica'), 'Comprobando disponibilidad…');

    soltar();
    const g = await esperarFila(p, FILAS.listo);
    assert.deepEqual([g.etiqueta, g.resumen, g.banner], ['Pendiente', 'El archivo estará disponible cuando finalice y guarde la medición.', false]);
    assert.equal(await texto(p, 'onceNotaTecnica'), 'Una ventana privada. Ingrese solamente en el formulario original del navegador.');
    assert.equal(await texto(p, 'onceIniciar'), 'Iniciar medición');
    assert.equal(await p.isDisabled('#onceIniciar'), true, 'sin la autorización no se puede iniciar');
    await p.check('#onceConfirmar');
    assert.deepEqual(await desactivados(p, ['onceIniciar', 'onceSesion', 'onceEnlace', 'onceConsentir', 'onceExportar', 'onceUsarRed', 'onceUsarAnterior', 'cerrar']), {
      onceIniciar: false, onceSesion: false, onceEnlace: false, onceConsentir: true, onceExportar: true,
      onceUsarRed: true, onceUsarAnterior: true, cerrar: false,
    });
    assert.deepEqual(await p.$$eval('#onceEnlace option', (os) => os.map((o) => [o.value, o.textContent, o.selected])), [
      ['desconocido', 'No sé', true], ['cable', 'Cable', false], ['wifi', 'Wi-Fi', false], ['otro', 'Otro', false],
    ]);
    assert.deepEqual(await p.$eval('#onceSesion', (e) => [e.maxLength, e.spellcheck, e.autocomplete, e.placeholder]),
      [24, false, 'off', 'Vacío = nueva sesión']);
  });

  test('código opcional no válido: "Revise antes de continuar" y no se envía nada', async () => {
    const casos = [
      { codigo: CODIGO.slice(0, 23), por: '23 caracteres' },
      { codigo: CODIGO.slice(0, 23) + 'g', por: 'una letra que no es hexadecimal' },
      { codigo: 'abcdef0123 456789abcdef0', por: 'un espacio en medio' },
    ];
    for (const c of casos) {
      await p.click('#abrirTecnico');
      await p.fill('#onceSesion', c.codigo);
      await p.click('#onceVolver');
      await p.check('#onceConfirmar');
      await p.click('#onceIniciar');
      await esperarFila(p, FILAS.revise(MSG_REVISE_CODIGO), { pasos: false });
      assert.deepEqual(pedidosA(p, 'POST /api/v22/iniciar'), [], c.por);
      // Tocar la autorización quita el aviso.
      await p.uncheck('#onceConfirmar');
      await esperarFila(p, FILAS.listo);
    }
    // Escribir en el código también lo quita.
    await p.check('#onceConfirmar');
    await p.click('#onceIniciar');
    await esperarFila(p, FILAS.revise(MSG_REVISE_CODIGO), { pasos: false });
    await p.click('#abrirTecnico');
    await p.fill('#onceSesion', '');
    await p.click('#onceVolver');
    await esperarFila(p, FILAS.listo);
    assert.deepEqual(pedidosA(p, 'POST /api/v22/iniciar'), []);
  });

  let sesion;
  let corrida1;

  test('inicio: código en minúsculas, "Medición en curso" al abrir y con la ventana abierta, respuesta vieja descartada', async () => {
    await p.click('#abrirTecnico');
    await p.selectOption('#onceEnlace', 'cable');
    await p.fill('#onceSesion', CODIGO.toUpperCase());
    await p.click('#onceVolver');
    await p.check('#onceConfirmar');

    // Una consulta de estado queda de camino (con una respuesta inventada de "completado") y
    // el inicio también, hasta que la prueba los suelta.
    const vieja = { corriendo: false, estado: 'completado', nota: 'vieja', soportado: true, reporte: { sesion: CODIGO, corrida: 'f'.repeat(24) } };
    const soltarEstado = await retener(p, '**/api/v22/estado', (r) => r.fulfill({ json: vieja }));
    const soltarInicio = await retener(p, '**/api/v22/iniciar');
    const consultaVieja = p.waitForRequest((r) => r.url().endsWith('/api/v22/estado'));
    await p.clock.runFor(5000);
    await consultaVieja;

    await p.click('#onceIniciar');
    await esperarFila(p, FILAS.abriendo);
    assert.deepEqual(pedidosA(p, 'POST /api/v22/iniciar'),
      [`{"sesion":"${CODIGO}","enlace":"cable","consentimiento":true,"corrida_anterior":""}`]);
    assert.deepEqual(await desactivados(p, ['onceConfirmar', 'onceIniciar', 'onceSesion', 'cerrar']),
      { onceConfirmar: true, onceIniciar: true, onceSesion: true, cerrar: true });
    await p.click('#abrirTecnico');
    await p.click('#tabMedir');
    await p.check('#confirmar');
    assert.equal(await p.isDisabled('#iniciar'), true, 'la prueba de red espera al ingreso');
    await p.click('#abrirTecnico');

    // La respuesta pedida antes del inicio llega ahora: no se tiene en cuenta.
    const respuestaVieja = p.waitForResponse((r) => r.url().endsWith('/api/v22/estado'));
    soltarEstado();
    await respuestaVieja;
    await p.evaluate(() => new Promise((r) => setTimeout(r, 0)));
    await esperarFila(p, FILAS.abriendo);
    assert.deepEqual(pedidosA(p, 'POST /api/v21/analizar'), []);

    soltarInicio();
    const g = await esperarFila(p, FILAS.enCurso);
    assert.deepEqual([g.etiqueta, g.resumen], ['Pendiente', 'Esperando a que guarde el resultado en la ventana privada.']);
    assert.equal(await p.isChecked('#onceConfirmar'), false, 'la autorización se usa una vez');
    assert.equal(await texto(p, 'vistaStatus'), 'Esperando resultado consentido de la nueva medición.');
    // La ventana (el sustituto) está abierta: la guía sigue en el paso 2 y "Salir" no se puede usar.
    for (let i = 0; i < 50 && !b.sustituto.arrancado(); i += 1) await new Promise((r) => setTimeout(r, 100));
    assert.equal(b.sustituto.arrancado(), true, 'el programa arrancó el navegador');
    await siguienteConsulta(p);
    await esperarFila(p, FILAS.enCurso);
    assert.equal(await texto(p, 'onceNotaTecnica'),
      'Use el formulario del ERP en la ventana privada. Puede finalizar allí; no se repite el ingreso automáticamente.');
    assert.deepEqual(await desactivados(p, ['cerrar', 'onceConsentir', 'onceExportar', 'onceConfirmar']),
      { cerrar: true, onceConsentir: true, onceExportar: true, onceConfirmar: true });
  });

  test('resultado: paso 3, análisis automático una sola vez en varias consultas, descarga y consentimiento retirado', async () => {
    b.sustituto.ordenar({ INFORME: 'valido' });
    const fin = await b.esperarFin();
    assert.equal(fin.estado, 'completado');
    await siguienteConsulta(p);
    const g = await esperarFila(p, FILAS.resultado);
    assert.deepEqual([g.etiqueta, g.resumen], ['Disponible', 'Ya puede guardar el archivo en su equipo y entregarlo a soporte.']);
    sesion = fin.reporte.sesion;
    corrida1 = fin.reporte.corrida;
    assert.equal(sesion, CODIGO, 'el código escrito en mayúsculas llegó en minúsculas');
    assert.equal(fin.reporte.enlace_declarado, 'cable');
    assert.equal(await texto(p, 'onceResumenTecnico'), `Corrida ${corrida1} · sesión ${sesion}`);
    assert.equal(await texto(p, 'onceNotaTecnica'), 'Medición local finalizada. No se ha enviado información a ningún servicio.');
    assert.equal(await texto(p, 'onceIniciar'), 'Medir otra vez');
    assert.equal(await p.isDisabled('#cerrar'), false);

    // El análisis automático recibe el informe tal como llegó y se dibuja en "Ingreso y vistas".
    await p.waitForFunction(() => document.getElementById('vistaStatus').textContent.startsWith('Análisis local'));
    const analizados = pedidosA(p, 'POST /api/v21/analizar');
    assert.equal(analizados.length, 1);
    assert.deepEqual(JSON.parse(analizados[0]), { reporte: fin.reporte });
    assert.equal(await p.locator('#vistaResult').evaluate((e) => e.hidden), false);
    assert.equal(await p.locator('#vistaResumen p').first().textContent(), `Sesión ${sesion} · detenido · cable`);
    assert.equal(await p.isDisabled('#vistaCruzar'), false);
    for (let i = 0; i < 3; i += 1) await siguienteConsulta(p);
    assert.equal(pedidosA(p, 'POST /api/v21/analizar').length, 1, 'el mismo informe se analiza una vez');

    // Descarga: solo con la autorización marcada; después se retira.
    assert.deepEqual(await desactivados(p, ['onceConsentir', 'onceExportar']), { onceConsentir: false, onceExportar: true });
    await p.check('#onceConsentir');
    assert.equal(await p.isDisabled('#onceExportar'), false);
    const [descarga] = await Promise.all([p.waitForEvent('download'), p.click('#onceExportar')]);
    assert.deepEqual(pedidosA(p, 'POST /api/v22/exportar'), [`{"corrida":"${corrida1}","consentimiento":true}`]);
    assert.equal(descarga.suggestedFilename(), `quelmar_ingreso_${sesion}_${corrida1}.json`);
    const contenido = fs.readFileSync(await descarga.path(), 'utf8');
    assert.deepEqual(JSON.parse(contenido), fin.reporte);
    assert.equal(contenido, JSON.stringify(fin.reporte, null, 2));
    await p.waitForFunction(() => document.getElementById('onceExportStatus').textContent !== '');
    assert.equal(await texto(p, 'onceExportStatus'), 'Descarga solicitada. Adjunte el JSON a su caso de soporte; no se envió automáticamente.');
    assert.equal(await esError(p, 'onceExportStatus'), false);
    assert.equal(await p.isChecked('#onceConsentir'), false);
    assert.equal(await p.isDisabled('#onceExportar'), true);
  });

  test('diseño: accesibilidad y sin desborde a 1280×900 y 390×844, con capturas', async () => {
    for (const [ancho, alto] of [[1280, 900], [390, 844]]) {
      await p.setViewportSize({ width: ancho, height: alto });
      const desborde = () => p.evaluate(() => document.documentElement.scrollWidth - document.documentElement.clientWidth);
      await p.screenshot({ path: guardarArtefacto(`inicio-resultado-${ancho}x${alto}.png`) });
      await p.screenshot({ path: guardarArtefacto(`inicio-resultado-${ancho}-completa.png`), fullPage: true });
      assert.deepEqual(await infraccionesGraves(p), [], `pantalla de inicio a ${ancho} px`);
      assert.equal(await desborde(), 0, `la pantalla de inicio desborda a ${ancho} px`);
      // Pasos uno al lado del otro salvo bajo 650 px; tarjetas juntas salvo bajo 800 px.
      const columnas = (sel) => p.$eval(sel, (e) => getComputedStyle(e).gridTemplateColumns.split(' ').length);
      assert.equal(await columnas('.pasos'), ancho < 650 ? 1 : 3);
      assert.equal(await columnas('#inicioUsuario .rejilla'), ancho < 800 ? 1 : 2);

      await p.click('#abrirTecnico');
      await p.click('#tabIngreso');
      await p.click('#onceConfiguracion summary');
      await p.screenshot({ path: guardarArtefacto(`ingreso-configuracion-${ancho}x${alto}.png`) });
      assert.deepEqual(await infraccionesGraves(p), [], `configuración de ingreso a ${ancho} px`);
      assert.equal(await desborde(), 0, `el panel desborda a ${ancho} px`);
      await p.click('#onceConfiguracion summary');
      await p.click('#onceVolver');
    }
    await p.setViewportSize({ width: 1280, height: 900 });
  });

  test('otro informe (medido desde otra página): consentimiento retirado y análisis nuevo; "Usar código de ingreso anterior"', async () => {
    await p.check('#onceConsentir');
    b.sustituto.ordenar({ INFORME: 'valido' });
    const r = await b.api('/api/v22/iniciar', { sesion, enlace: 'wifi', consentimiento: true, corrida_anterior: corrida1 });
    assert.equal(r.status, 200);
    const fin = await b.esperarFin();
    assert.notEqual(fin.reporte.corrida, corrida1);
    await siguienteConsulta(p);
    await esperarFila(p, FILAS.resultado);
    assert.equal(await texto(p, 'onceResumenTecnico'), `Corrida ${fin.reporte.corrida} · sesión ${sesion}`);
    assert.equal(await p.isChecked('#onceConsentir'), false);
    assert.equal(await texto(p, 'onceExportStatus'), '');
    await p.waitForFunction(() => document.querySelector('#vistaResumen p')?.textContent.endsWith('· wifi'));
    const analizados = pedidosA(p, 'POST /api/v21/analizar');
    assert.equal(analizados.length, 2, 'una corrida nueva se analiza otra vez');
    assert.equal(JSON.parse(analizados[1]).reporte.corrida, fin.reporte.corrida);

    await p.click('#abrirTecnico');
    await p.fill('#onceSesion', '');
    assert.equal(await p.isDisabled('#onceUsarRed'), true, 'sin prueba de red no hay código que copiar');
    await p.click('#onceUsarAnterior');
    assert.equal(await p.inputValue('#onceSesion'), sesion);
    await p.click('#onceVolver');
  });

  test('medir otra vez: pregunta de sustituir; "Sin archivo", "No se completó" y un inicio rechazado', async () => {
    const previa = (await b.api('/api/v22/estado')).json.reporte.corrida;
    const dialogos = [];
    let aceptar = false;
    p.on('dialog', (d) => { dialogos.push(d.message()); return aceptar ? d.accept() : d.dismiss(); });
    await p.check('#onceConfirmar');
    await p.click('#onceIniciar');
    assert.deepEqual(dialogos, ['La medición anterior se sustituirá. Descargue el JSON primero si desea conservarlo. ¿Continuar?']);
    assert.equal(pedidosA(p, 'POST /api/v22/iniciar').length, 1, 'rechazada la pregunta no se envía nada');
    await esperarFila(p, FILAS.resultado);

    // Casos en orden: lo que imprime el navegador → fila de la guía y nota técnica.
    const casos = [
      { orden: { INFORME: 'vacio' }, fila: FILAS.sinArchivo, nota: 'Ventana finalizada sin informe autorizado.', error: false },
      { orden: { INFORME: 'invalido' }, fila: FILAS.fallo, nota: 'el navegador no devolvió un informe válido y consentido', error: true },
      { orden: { INFORME: 'valido', SALIDA: 3 }, fila: FILAS.fallo, nota: 'No se pudo completar la ventana privada. Puede intentarlo otra vez; si vuelve a fallar, avise a soporte.', error: true },
    ];
    aceptar = true;
    let anterior = previa;
    for (const c of casos) {
      await p.check('#onceConfirmar');
      await p.click('#onceIniciar');
      await esperarFila(p, FILAS.enCurso);
      const cuerpos = pedidosA(p, 'POST /api/v22/iniciar');
      assert.equal(JSON.parse(cuerpos[cuerpos.length - 1]).corrida_anterior, anterior, JSON.stringify(c.orden));
      assert.equal(await p.locator('#vistaResult').evaluate((e) => e.hidden), true, 'el análisis anterior se retira');
      b.sustituto.ordenar(c.orden);
      await b.esperarFin();
      await siguienteConsulta(p);
      const g = await esperarFila(p, c.fila);
      assert.deepEqual([g.etiqueta, g.resumen], ['Pendiente', 'El archivo estará disponible cuando finalice y guarde la medición.']);
      assert.equal(await texto(p, 'onceNotaTecnica'), c.nota);
      assert.equal(await esError(p, 'onceNotaTecnica'), c.error);
      assert.equal(await texto(p, 'onceIniciar'), 'Medir otra vez');
      assert.deepEqual(await desactivados(p, ['onceConsentir', 'onceExportar']), { onceConsentir: true, onceExportar: true });
      anterior = '';
    }
    assert.equal(dialogos.length, 2, 'sin informe previo no se pregunta');

    // Otra página empezó una medición que esta aún no vio: el programa rechaza el inicio.
    assert.equal((await b.api('/api/v22/iniciar', { sesion: '', enlace: 'otro', consentimiento: true, corrida_anterior: '' })).status, 200);
    // La consulta que sigue al rechazo se retiene para leer la nota técnica antes de que la cambie.
    const soltarConsulta = await retener(p, '**/api/v22/estado');
    await p.check('#onceConfirmar');
    await p.click('#onceIniciar');
    await esperarFila(p, FILAS.revise(MSG_NO_ABRE), { pasos: false });
    assert.equal(await texto(p, 'onceNotaTecnica'), 'Termine la medición en curso antes de abrir otra ventana.');
    assert.equal(await esError(p, 'onceNotaTecnica'), true);
    soltarConsulta();
    b.sustituto.ordenar({ INFORME: 'vacio' });
    await b.esperarFin();
    await siguienteConsulta(p);
    await esperarFila(p, FILAS.revise(MSG_NO_ABRE), { pasos: false });
    // El aviso queda hasta que la persona toca la autorización.
    await p.uncheck('#onceConfirmar');
    await esperarFila(p, FILAS.sinArchivo);
  });
});

describe('estados que el programa da por su cuenta', () => {
  test('fin por el plazo de la ventana: "No se completó" con el aviso del tiempo', async () => {
    const b = await montar({ plazoMs: 1500 });
    try {
      const p = await abrir(b);
      await esperarFila(p, FILAS.listo);
      await p.check('#onceConfirmar');
      await p.click('#onceIniciar');
      await esperarFila(p, FILAS.enCurso);
      const fin = await b.esperarFin();
      assert.equal(fin.nota, 'Se alcanzó el límite de tiempo de la ventana. No se reiniciará automáticamente.');
      await siguienteConsulta(p);
      await esperarFila(p, FILAS.plazo);
      assert.equal(await texto(p, 'onceNotaTecnica'), fin.nota);
      assert.equal(await p.isDisabled('#cerrar'), false);
      comprobarSinErrores(b);
    } finally {
      await b.cerrar();
    }
  });

  test('sin navegador ni pantalla: "No disponible" con el motivo y la medición de red; y "Sin conexión local" cuando el programa deja de contestar', async () => {
    const b = await montar({ sinNavegador: true });
    try {
      const estado = (await b.api('/api/v22/estado')).json;
      assert.equal(estado.soportado, false);
      // La compilación de pruebas lleva el navegador privado si hubo WebKitGTK; falta la pantalla.
      assert.match(estado.motivo, /ni DISPLAY ni WAYLAND_DISPLAY|WebKitGTK/);
      const p = await abrir(b);
      await esperarFila(p, FILAS.noDisponible(estado.motivo));
      const ids = ['onceConfirmar', 'onceIniciar', 'onceSesion', 'onceEnlace', 'onceConsentir', 'onceExportar'];
      assert.deepEqual(await desactivados(p, ids), Object.fromEntries(ids.map((i) => [i, true])));
      assert.equal(await p.locator('#onceAlternativa').isVisible(), true);
      assert.doesNotMatch(await p.locator('#inicioUsuario').innerText(), /WebView2|\.NET/);
      assert.deepEqual(await infraccionesGraves(p), []);
      for (const viewport of [{ width: 1280, height: 900 }, { width: 390, height: 844 }]) {
        await p.setViewportSize(viewport);
        const desborde = await p.evaluate(() => document.documentElement.scrollWidth - document.documentElement.clientWidth);
        assert.equal(desborde, 0, `desborde a ${viewport.width} px`);
        await p.screenshot({ path: guardarArtefacto(`inicio-no-disponible-${viewport.width}x${viewport.height}.png`), fullPage: true });
      }
      await p.setViewportSize({ width: 1280, height: 900 });
      // La salida: "Medir conexión" abre esa pestaña del panel técnico, cuya nota dice lo mismo
      // que la guía en lugar de la nota de la ventana privada.
      await p.click('#onceMedirRed');
      assert.equal(await p.locator('#medir').isVisible(), true);
      assert.equal(await p.getAttribute('#tabMedir', 'aria-selected'), 'true');
      await p.click('#tabIngreso');
      assert.equal(await texto(p, 'onceNotaTecnica'), estado.motivo);
      await p.click('#onceVolver');

      await b.prog.cerrar();
      await p.clock.runFor(5000); // la consulta falla: no hay respuesta que esperar
      await esperarFila(p, FILAS.sinConexion);
      assert.equal(await p.locator('#onceAlternativa').isVisible(), false);
      assert.equal(await texto(p, 'onceNotaTecnica'), 'No se pudo leer el estado de ingreso.');
      assert.equal(await esError(p, 'onceNotaTecnica'), true);
      assert.deepEqual(await desactivados(p, ids), Object.fromEntries(ids.map((i) => [i, true])));
      comprobarSinErrores(b);
    } finally {
      await b.cerrar();
    }
  });
});

describe('estados sustituidos en la página', () => {
  let b;
  before(async () => {
    b = await montar();
  });
  after(async () => {
    await b?.cerrar();
  });
  afterEach(() => comprobarSinErrores(b));

  // Abre una página cuyos estados de red y de ingreso da la prueba.
  async function abrirCon(estados) {
    return abrir(b, {
      antes: async (pg) => {
        await pg.route('**/api/v2/estado', (r) => r.fulfill({ json: estados.red }));
        await pg.route('**/api/v22/estado', (r) => r.fulfill({ json: estados.once }));
      },
    });
  }
  const once = (valores) => ({ corriendo: false, estado: 'disponible', nota: 'Una ventana privada.', soportado: true, ...valores });

  test('prueba de red en curso: "Otra prueba en curso", aviso con acceso al panel y nada que iniciar', async () => {
    const red = informe({ estado: 'en_curso', ciclos: 1 });
    delete red.fin_utc;
    const estados = { red: estadoCon(red, true), once: once() };
    const p = await abrirCon(estados);
    const g = await esperarFila(p, FILAS.otraPrueba);
    assert.equal(g.banner, true);
    assert.equal(await p.locator('#onceBannerRed').innerText(),
      'Hay una prueba de red en curso. Finalícela en el Panel técnico antes de iniciar el ingreso.');
    assert.equal(await p.isDisabled('#onceConfirmar'), true);
    assert.equal(await p.isDisabled('#onceIniciar'), true);
    await p.screenshot({ path: guardarArtefacto('inicio-otra-prueba-1280x900.png') });
    await p.click('#abrirRedActiva');
    assert.equal(await p.locator('#medir').isVisible(), true, 'el aviso abre "Medir conexión"');
    // El código de la prueba de red se puede copiar al ingreso cuando ella termina.
    await p.click('#tabIngreso');
    assert.equal(await p.isDisabled('#onceUsarRed'), true);
    const terminada = informe({ ciclos: 1, sesion: '0a0b0c0d0e0f101112131415' });
    estados.red = estadoCon(terminada, false);
    await siguienteConsulta(p);
    await esperarFila(p, FILAS.listo);
    assert.equal((await guia(p)).banner, false);
    await p.click('#onceUsarRed');
    assert.equal(await p.inputValue('#onceSesion'), terminada.sesion);
  });

  test('carpeta temporal sin retirar: la frase de limpieza se añade salvo mientras la ventana está abierta', async () => {
    const estados = { red: estadoCon(null), once: once() };
    const p = await abrirCon(estados);
    await esperarFila(p, FILAS.listo);
    const casos = [
      { once: once({ estado: 'sin_reporte', nota: 'Ventana finalizada sin informe autorizado.' + NOTA_LIMPIEZA }), fila: FILAS.sinArchivo, extra: MSG_LIMPIEZA },
      { once: once({ estado: 'error', nota: 'Se alcanzó el límite de tiempo de la ventana. No se reiniciará automáticamente.' + NOTA_LIMPIEZA }), fila: FILAS.plazo, extra: MSG_LIMPIEZA },
      { once: once({ estado: 'disponible', nota: 'x' + NOTA_LIMPIEZA }), fila: FILAS.listo, extra: MSG_LIMPIEZA },
      { once: once({ corriendo: true, estado: 'en_curso', nota: 'y' + NOTA_LIMPIEZA }), fila: FILAS.enCurso, extra: '' },
      { once: once({ estado: 'no_disponible', nota: '' }), fila: FILAS.noDisponible('La medición de ingreso no está disponible en este equipo.'), extra: '' },
      // Sin soporte, el motivo del programa; sin motivo (un programa anterior), una frase general.
      { once: once({ soportado: false, motivo: 'Falta Microsoft Edge.' }), fila: FILAS.noDisponible('Falta Microsoft Edge.'), extra: '' },
      { once: once({ soportado: false }), fila: FILAS.noDisponible('Esta versión del programa no puede abrir su navegador privado en este equipo.'), extra: '' },
    ];
    for (const c of casos) {
      estados.once = c.once;
      await siguienteConsulta(p);
      await esperarFila(p, c.fila, { extra: c.extra });
      assert.equal(await p.locator('#onceAlternativa').isVisible(), c.fila[0] === 'No disponible', c.fila[0]);
    }
    // Sin soporte la nota técnica es el motivo; con soporte y sin nota, sale de la palabra de estado.
    assert.equal(await texto(p, 'onceNotaTecnica'), 'Esta versión del programa no puede abrir su navegador privado en este equipo.');
    estados.once = once({ estado: 'no_disponible', nota: '' });
    await siguienteConsulta(p);
    assert.equal(await texto(p, 'onceNotaTecnica'), 'La medición de ingreso no está disponible en este equipo.');
  });

  test('informe que el análisis rechaza y descarga rechazada: los errores no bloquean la descarga', async () => {
    const reporte = { esquema: 'quelmar/vista/1', sesion: CODIGO, corrida: 'e'.repeat(24) };
    const estados = { red: estadoCon(null), once: once({ estado: 'completado', nota: 'Medición local finalizada.', reporte }) };
    const p = await abrirCon(estados);
    await esperarFila(p, FILAS.resultado);
    await p.waitForFunction(() => document.getElementById('vistaStatus').textContent !== '');
    assert.equal(await esError(p, 'vistaStatus'), true, 'el fallo del análisis se ve en su tarjeta');
    assert.equal(await p.locator('#vistaResult').evaluate((e) => e.hidden), true);
    await p.check('#onceConsentir');
    await p.click('#onceExportar');
    await p.waitForFunction(() => document.getElementById('onceExportStatus').textContent !== '');
    assert.equal(await texto(p, 'onceExportStatus'), 'No se pudo descargar. Vuelva a intentarlo o consulte a soporte.');
    assert.equal(await esError(p, 'onceExportStatus'), true);
    assert.equal(await texto(p, 'onceNotaTecnica'), 'No hay un reporte consentido de esa corrida; actualice el estado.');
    assert.equal(await esError(p, 'onceNotaTecnica'), true);
    assert.equal(await p.isChecked('#onceConsentir'), true, 'tras un fallo la autorización sigue');
    assert.equal(await p.isDisabled('#onceExportar'), false);
  });
});
