// Límites de tamaño de los archivos que la página lee y sus mensajes.
export const MIB = 1048576;
export const LIMITE_VISTAS = 6 * MIB;
export const LIMITE_CSV = 8 * MIB;
export const LIMITE_RED = 2 * MIB;
export const MSG_ARCHIVO = 'Seleccione un archivo dentro del límite de tamaño.';
export const MSG_REPORTE_RED = 'Seleccione un reporte JSON válido de hasta 2 MiB.';
