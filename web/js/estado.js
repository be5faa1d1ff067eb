// Estado de la página, un objeto por parte; todo valor viene de la API local.
// Parte del guion de la página (web/partes.cmake): comparte el ámbito de las demás.

// La medición de red.
const red = {
  reporte: null, // último informe de red recibido
  corriendo: false, // hay una corrida de red activa
  enviando: false, // un inicio de corrida va de camino
  ultimaCorrida: '', // código de corrida del último informe dibujado
  consulta: 0, // número de la última consulta de estado enviada
  aplicada: 0, // número de la última respuesta dibujada
  primerEstado: true, // aún no se dibujó ninguna respuesta de estado
};

// La medición de ingreso guiada.
const ingreso = {
  estado: null, // último estado de ingreso recibido
  corriendo: false, // hay una corrida de ingreso activa
  enviando: false, // un inicio de ingreso va de camino
  consultando: false, // una consulta de estado de ingreso va de camino
  exportando: false, // una descarga va de camino
  analizada: '', // corrida enviada por última vez al análisis automático
  revision: 0, // sube con cada inicio: descarta respuestas de estado anteriores
  falloConsulta: false, // la última consulta de estado de ingreso falló
  errorUsuario: '', // mensaje que sustituye a la guía hasta que la persona cambie algo
  guiaPintada: null, // [mensaje, es error] que la guía escribió por última vez
};

// La página: el panel técnico, la consulta periódica y las licencias (se piden la primera vez
// que se abre su sección).
const pagina = {
  tecnicoAbierto: false,
  temporizador: 0,
  licenciasCargadas: false,
  licenciasPidiendo: false,
};

// Los análisis de archivos: el informe de vistas dibujado y las generaciones que descartan
// respuestas que llegan tarde.
const analisis = {
  vistaReporte: null, // informe de vistas último dibujado (copia normalizada del programa)
  vistaGeneracion: 0, // cambia con cada limpieza: descarta respuestas de cruces anteriores
  casoGeneracion: 0, // cambia con cada caso: descarta las respuestas de un caso anterior
};

const ingresoActivo = () => ingreso.corriendo || ingreso.enviando;
const redActiva = () => red.corriendo || red.enviando;
