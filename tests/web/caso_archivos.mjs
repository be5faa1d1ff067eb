// Archivos de un caso de soporte coherente para las pruebas de la tarjeta "Caso de soporte": dos
// corridas de red (cable y Wi-Fi), su telemetría, dos reportes de ingreso (cable y Wi-Fi) de la
// misma sesión y los agregados de Apache y PHP-FPM, todos en la misma ventana UTC. Los reportes
// de ingreso y los agregados son los de los paneles de análisis, movidos a la hora de las
// corridas (2025-03-10 09:00 UTC).
import { diagnostico } from './informes.mjs';
import { A_MANO, CSV_APACHE, CSV_FPM, CSV_TELEMETRIA, SESION_RED, corridaRed, reporteComparable } from './reportes_analisis.mjs';

// De 2025-03-04T10:00:00Z a 2025-03-10T09:00:00Z.
const DESPLAZAMIENTO_MS = 6 * 86400000 - 3600000;
const INSTANTE = /\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(?:\.\d+)?Z/g;

// Mueve todos los instantes UTC de un texto, sin cambiar su forma (minutos enteros siguen enteros).
export function desplazar(texto, ms = DESPLAZAMIENTO_MS) {
  return texto.replace(INSTANTE, (t) => new Date(Date.parse(t) + ms).toISOString().replace('.000Z', 'Z'));
}

export const CORRIDA_WIFI = '1f1e2d3c4b5a69788796a5b4';
export const VISTAS_CABLE = 'c0441da0c0441da0c0441da1';
export const VISTAS_WIFI = 'c0441da0c0441da0c0441da2';

function vistas(enlace, corrida, f) {
  const r = reporteComparable({ enlace, corrida, f, sesion: SESION_RED });
  // Un paso de ingreso lento (12,5 s a las 10:02, minuto con carga en Apache y PHP-FPM).
  if (enlace === 'cable') r.peticiones.push(A_MANO.opticaAuth);
  return JSON.parse(desplazar(JSON.stringify(r)));
}

// Los seis archivos del caso, como {nombre, texto}, y los informes para calcular lo esperado.
export function casoCompleto() {
  const cable = corridaRed();
  cable.diagnostico = diagnostico(5); // "sin anomalía observada", como lo exporta el programa
  const wifi = corridaRed({ tipo: 'wifi', corrida: CORRIDA_WIFI, tcp: 40 });
  const vistasCable = vistas('cable', VISTAS_CABLE, 1);
  const vistasWifi = vistas('wifi', VISTAS_WIFI, 1.2);
  const archivos = [
    { nombre: 'cable.json', texto: JSON.stringify(cable, null, 2) },
    { nombre: 'wifi.json', texto: JSON.stringify(wifi) },
    { nombre: 'servidor.csv', texto: CSV_TELEMETRIA },
    { nombre: 'ingreso_cable.json', texto: JSON.stringify(vistasCable) },
    { nombre: 'ingreso_wifi.json', texto: JSON.stringify(vistasWifi) },
    { nombre: 'apache.csv', texto: desplazar(CSV_APACHE) },
    { nombre: 'fpm.csv', texto: desplazar(CSV_FPM) },
  ];
  return { archivos, cable, wifi, vistasCable, vistasWifi };
}

// Suelta archivos {nombre, texto} sobre la zona del caso, como un arrastre desde el escritorio.
export async function soltar(p, archivos) {
  await p.evaluate((lista) => {
    const dt = new DataTransfer();
    for (const a of lista) dt.items.add(new File([a.texto], a.nombre));
    const zona = document.getElementById('casoZona');
    zona.dispatchEvent(new DragEvent('dragover', { dataTransfer: dt, bubbles: true, cancelable: true }));
    zona.dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
  }, archivos);
}

// Espera el fin del caso (su línea de estado) y devuelve el texto.
export async function esperarCaso(p) {
  await p.waitForFunction(() => /^Caso /.test(document.getElementById('casoStatus').textContent), null, { timeout: 30000 });
  return p.textContent('#casoStatus');
}
