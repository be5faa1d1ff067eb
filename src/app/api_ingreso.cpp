/*
 * Serves the state, start and export requests of the sign-in measurement. Starting and exporting
 * check the body first and then hand a lambda to the life cycle object, which decides whether it
 * runs. Refusals become error responses, so the page receives JSON in those cases too.
 */
#include "app/api_ingreso.h"

#include "analisis/reglas_correlacion.h"
#include "app/respuesta_error.h"

namespace trovak {

std::string estadoIngresoJSON(const EstadoOnce& e) {
  // Una petición ocupa unos 330 bytes y una navegación unos 600: se reserva de una vez.
  const std::size_t reserva =
      e.Reporte ? 1024 + 400 * e.Reporte->Peticiones.size() + 700 * e.Reporte->Navegaciones.size() : 0;
  // With 100 requests and 2 navigations the reservation is 1024 + 40,000 + 1,400 = 42,424 bytes;
  // without a report it is 0.
  return textoJSON(e, reserva);
}

Respuesta apiOnceEstado(const motorOnce& motor, const Peticion&) {
  return responderJSON(estadoIngresoJSON(motor.estado()));
}

Respuesta apiOnceIniciar(CicloVida& ciclo, motorOnce& motor, const PeticionInicioIngreso& cuerpo) {
  if (!cuerpo.Consentimiento) return errorJSON(CodigoError::invalido, kErrConfirmeVentanaIngreso);
  // An empty session is allowed; just a non-empty one must have the code format.
  if (!cuerpo.Sesion.empty() && !codigoValidoCorrelacionV2(cuerpo.Sesion)) {
    return errorJSON(CodigoError::invalido, kErrCodigoInicioIngreso);
  }
  if (!contiene(enlacesIngreso, cuerpo.Enlace))
    return errorJSON(CodigoError::invalido, kErrEnlaceInicioIngreso);

  // The state is read inside the lambda, together with the start, so the run compared is the one
  // current at that moment and not one read before the life cycle accepted.
  std::optional<Respuesta> iniciada = ciclo.iniciarIngreso([&] {
    const EstadoOnce e = motor.estado();
    if (!e.Soportado)
      return errorJSON(CodigoError::noDisponible, std::string(kErrNoSoportadoIngreso) + " " + e.Motivo);
    // The view points into e, which lives until the lambda ends. Without a report it is empty and
    // matches a page that shows none.
    const std::string_view visible = e.Reporte ? std::string_view(e.Reporte->Corrida) : std::string_view();
    if (cuerpo.CorridaAnterior != visible) return errorJSON(CodigoError::conflicto, kErrCorridaInicioIngreso);
    if (!motor.iniciar(cuerpo.Sesion, cuerpo.Enlace))
      return errorJSON(CodigoError::conflicto, kErrIniciarIngreso);
    return confirmacionJSON();
  });
  // No value means that the life cycle did not run the lambda, which is answered as busy.
  return iniciada ? std::move(*iniciada) : errorJSON(CodigoError::conflicto, kErrOcupadoIngreso);
}

Respuesta apiOnceExportar(CicloVida& ciclo, const motorOnce& motor, const PeticionExportarIngreso& cuerpo) {
  if (!cuerpo.Consentimiento || !codigoValidoCorrelacionV2(cuerpo.Corrida)) {
    return errorJSON(CodigoError::invalido, kErrAutoriceIngreso);
  }
  auto exportado =
      ciclo.exportarIngreso([&] { return motor.exportar(cuerpo.Corrida, cuerpo.Consentimiento); });
  const auto* reporte = std::get_if<ReporteVistasV21>(&exportado);
  if (reporte == nullptr) return errorJSON(CodigoError::conflicto, kErrExportarIngreso);
  Respuesta r = responderJSON(reporteVistasJSON(*reporte));
  // Los dos códigos se validaron como 24 hexadecimales: el nombre no necesita escapes.
  r.fijarCabecera("Content-Disposition", "attachment; filename=quelmar_ingreso_" + reporte->Sesion + "_" +
                                             reporte->Corrida + ".json");
  return r;
}

}  // namespace trovak
