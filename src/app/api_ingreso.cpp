#include "app/api_ingreso.h"

#include "analisis/reglas_correlacion.h"
#include "app/respuesta_error.h"

namespace trovak {

std::string estadoOnceJSON(const EstadoOnce& e) {
  // Una petición ocupa unos 330 bytes y una navegación unos 600: se reserva de una vez.
  const std::size_t reserva =
      e.Reporte ? 1024 + 400 * e.Reporte->Peticiones.size() + 700 * e.Reporte->Navegaciones.size() : 0;
  return textoJSON(e, reserva);
}

Respuesta apiOnceEstado(const motorOnce& motor, const Peticion&) {
  return responderJSON(estadoOnceJSON(motor.estado()));
}

Respuesta apiOnceIniciar(CicloVida& ciclo, motorOnce& motor, const PeticionInicioOnce& cuerpo) {
  if (!cuerpo.Consentimiento) return errorJSON(CodigoError::invalido, kErrConfirmeVentanaOnce);
  if (!cuerpo.Sesion.empty() && !codigoValidoCorrelacionV2(cuerpo.Sesion)) {
    return errorJSON(CodigoError::invalido, kErrCodigoInicioOnce);
  }
  if (!contiene(enlacesOnce, cuerpo.Enlace)) return errorJSON(CodigoError::invalido, kErrEnlaceInicioOnce);

  std::optional<Respuesta> iniciada = ciclo.iniciarIngreso([&] {
    const EstadoOnce e = motor.estado();
    if (!e.Soportado)
      return errorJSON(CodigoError::noDisponible, std::string(kErrNoSoportadoOnce) + " " + e.Motivo);
    const std::string_view visible = e.Reporte ? std::string_view(e.Reporte->Corrida) : std::string_view();
    if (cuerpo.CorridaAnterior != visible) return errorJSON(CodigoError::conflicto, kErrCorridaInicioOnce);
    if (motor.iniciar(cuerpo.Sesion, cuerpo.Enlace))
      return errorJSON(CodigoError::conflicto, kErrIniciarOnce);
    return confirmacionJSON();
  });
  return iniciada ? std::move(*iniciada) : errorJSON(CodigoError::conflicto, kErrOcupadoOnce);
}

Respuesta apiOnceExportar(CicloVida& ciclo, const motorOnce& motor, const PeticionExportarOnce& cuerpo) {
  if (!cuerpo.Consentimiento || !codigoValidoCorrelacionV2(cuerpo.Corrida)) {
    return errorJSON(CodigoError::invalido, kErrAutoriceOnce);
  }
  auto exportado =
      ciclo.exportarIngreso([&] { return motor.exportar(cuerpo.Corrida, cuerpo.Consentimiento); });
  const auto* reporte = std::get_if<ReporteVistasV21>(&exportado);
  if (reporte == nullptr) return errorJSON(CodigoError::conflicto, kErrExportarOnce);
  Respuesta r = responderJSON(reporteVistasV21JSON(*reporte));
  // Los dos códigos se validaron como 24 hexadecimales: el nombre no necesita escapes.
  r.fijarCabecera("Content-Disposition", "attachment; filename=quelmar_ingreso_" + reporte->Sesion + "_" +
                                             reporte->Corrida + ".json");
  return r;
}

}  // namespace trovak
