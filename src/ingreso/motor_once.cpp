#include "ingreso/motor_once.h"

#include <algorithm>
#include <exception>
#include <system_error>
#include <utility>

#include "analisis/reglas_correlacion.h"
#include "comun/registro.h"
#include "ingreso/navegador_once.h"
#include "plataforma/aleatorio.h"

namespace trovak {

FinCorridaIngreso concluirCorridaIngreso(SalidaNavegador& salida, bool plazoVencido,
                                         const EsperadoIngreso& esperado) {
  FinCorridaIngreso fin;
  BytesPrivados& datos = salida.Resultado.Datos;
  if (salida.Error || plazoVencido) {
    fin.Estado = kEstadoErrorIngreso;
    fin.Nota = plazoVencido ? kNotaPlazoIngreso : kNotaFalloIngreso;
  } else if (datos.empty()) {
    fin.Estado = kEstadoSinReporteIngreso;
    fin.Nota = kNotaSinReporteIngreso;
  } else {
    auto leido = leerReporteOnce(std::string_view(datos.data(), datos.size()), esperado);
    if (auto* r = std::get_if<ReporteVistasV21>(&leido)) {
      fin.Estado = kEstadoCompletadoIngreso;
      fin.Nota = kNotaCompletadoIngreso;
      fin.Reporte = std::move(*r);
    } else {
      fin.Estado = kEstadoErrorIngreso;
      fin.Nota = kErrInformeIngreso;
    }
  }
  if (salida.Resultado.LimpiezaPendiente) fin.Nota += kNotaLimpiezaIngreso;
  borrarBytes(datos);
  return fin;
}

motorOnce::motorOnce(AjustesMotorIngreso ajustes) : ajustes_(std::move(ajustes)) {
  if (!ajustes_.Azar) ajustes_.Azar = plataforma::bytesAleatorios;
  if (!ajustes_.runner) {
    ajustes_.runner = [paquete = ajustes_.Paquete](const ContextoPtr& ctx, const std::string& s,
                                                   const std::string& e) {
      OpcionesNavegadorIngreso o;
      o.Paquete = paquete;
      return ejecutarNavegadorOnce(ctx, s, e, o);
    };
  }
}

motorOnce::~motorOnce() {
  std::jthread t;
  {
    Cerrojo l(mu_);
    if (ctx_) ctx_->cancelar();
    t = std::move(tarea_);
  }
  if (t.joinable()) t.join();
}

bool motorOnce::ocupado() const {
  Cerrojo l(mu_);
  return corriendo_;
}

void motorOnce::esperarLibre() const {
  Cerrojo l(mu_);
  while (corriendo_) mu_.esperar(libre_);
}

EstadoOnce motorOnce::estado() const {
  EstadoOnce e;
  Cerrojo l(mu_);
  e.Corriendo = corriendo_;
  e.Estado = codigo_.empty() ? std::string(kEstadoDisponibleIngreso) : codigo_;
  e.Nota = codigo_.empty() ? std::string(kNotaDisponibleIngreso) : nota_;
  e.Reporte = copiaReporteOnce(reporte_);
  e.Soportado = ajustes_.Soportado;
  if (!e.Soportado) e.Motivo = ajustes_.Motivo.empty() ? std::string(kMotivoSinIngreso) : ajustes_.Motivo;
  return e;
}

Resultado<> motorOnce::iniciar(std::string_view sesion, std::string_view enlace) {
  if (!contiene(enlacesIngreso, enlace)) return Error{std::string(kErrEnlaceIngreso)};
  if (!sesion.empty() && !codigoValidoCorrelacionV2(sesion)) return Error{std::string(kErrSesionIngreso)};

  // La tarea anterior se une al salir, después de soltar `mu_` (se declara antes que el cerrojo).
  std::jthread anterior;
  Cerrojo l(mu_);
  if (corriendo_) return Error{std::string(kErrEnCursoIngreso)};
  std::string s(sesion);
  if (s.empty()) {
    auto codigo = codigoV2(ajustes_.Azar);
    if (!std::holds_alternative<std::string>(codigo)) return Error{std::string(kErrCodigoSesionIngreso)};
    s = std::get<std::string>(std::move(codigo));
  }
  std::string previa = reporte_ ? reporte_->Corrida : std::string();
  const Tiempo inicio = ahoraUTC();
  // El plazo cuenta desde el inicio; la corrida no depende de la petición que la pidió.
  ContextoPtr ctx = Contexto::raiz()->hijoConTiempo(ajustes_.Plazo);

  // La tarea nueva solo toma `mu_` al final; si no puede crearse, nada cambia. La anterior ya
  // anotó su final (no hay corrida activa) y no vuelve a tomar `mu_`: basta con unirla al salir.
  std::jthread t;
  try {
    t = std::jthread([this, ctx, s, e = std::string(enlace), previa, inicio]() mutable {
      ejecutar(std::move(ctx), std::move(s), std::move(e), std::move(previa), inicio);
    });
  } catch (const std::system_error&) {
    return Error{std::string(kErrTareaIngreso)};
  }
  reporte_.reset();
  corriendo_ = true;
  codigo_ = kEstadoEnCursoIngreso;
  nota_ = kNotaEnCursoIngreso;
  ctx_ = std::move(ctx);
  anterior = std::move(tarea_);
  tarea_ = std::move(t);
  registrar("medición de ingreso: ventana privada iniciada");
  return {};
}

void motorOnce::ejecutar(ContextoPtr ctx, std::string sesion, std::string enlace, std::string corridaPrevia,
                         Tiempo inicio) {
  SalidaNavegador salida;
  try {
    salida = ajustes_.runner(ctx, sesion, enlace);
  } catch (const std::exception& e) {
    registrar(std::string("medición de ingreso: fallo interno del lanzador: ") + e.what());
    borrarBytes(salida.Resultado.Datos);
    salida.Error = Error{std::string(kErrCompletarIngreso)};
  }
  const Tiempo fin = ahoraUTC();
  const bool vencido = ctx->causa() == Contexto::Causa::plazoVencido;
  FinCorridaIngreso final =
      concluirCorridaIngreso(salida, vencido, EsperadoIngreso{sesion, enlace, corridaPrevia, inicio, fin});
  registrar("medición de ingreso: terminada con el estado " + std::string(final.Estado));
  {
    Cerrojo l(mu_);
    reporte_ = std::move(final.Reporte);
    codigo_ = final.Estado;
    nota_ = std::move(final.Nota);
    corriendo_ = false;
    ctx_.reset();
  }
  libre_.notify_all();
}

Resultado<ReporteVistasV21> motorOnce::exportar(std::string_view corrida, bool consentimiento) const {
  if (!consentimiento) return Error{std::string(kErrConsentimientoIngreso)};
  Cerrojo l(mu_);
  if (corriendo_ || !reporte_) return Error{std::string(kErrSinMedicionIngreso)};
  if (corrida.empty() || corrida != reporte_->Corrida) return Error{std::string(kErrCorridaIngreso)};
  return *copiaReporteOnce(reporte_);
}

}  // namespace trovak
