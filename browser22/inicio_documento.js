// Se inyecta al empezar cada documento del ERP: WebKit guarda por defecto solo 250 entradas
// de tiempos de recursos, y el resumen de rendimiento mira hasta 3000.
performance.setResourceTimingBufferSize(3000);
