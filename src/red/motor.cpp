#include "red/motor.h"

#include <system_error>
#include <utility>

#include "comun/descripcion_json.h"
#include "plataforma/aleatorio.h"
#include "plataforma/memoria.h"
#include "red/reporte_json.h"

namespace trovak {

inline constexpr std::string_view kErrSinTarea = "no se pudo iniciar la medición";

motorV2::motorV2(AjustesMotor ajustes) : ajustes_(std::move(ajustes)) {
  // A source supplied in the settings is kept; the platform one fills the gap.
  if (!ajustes_.Azar) ajustes_.Azar = plataforma::bytesAleatorios;
}

motorV2::~motorV2() {
  std::jthread t;
  {
    Cerrojo l(mu_);
    if (cancel_) cancel_->cancelar();
    t = std::move(tarea_);
  }
  if (t.joinable()) t.join();
}

bool motorV2::ocupado() const {
  Cerrojo l(mu_);
  return corriendo_;
}

void motorV2::detener() {
  Cerrojo l(mu_);
  if (cancel_) cancel_->cancelar();
}

Resultado<> motorV2::detenerCorrida(std::string_view corrida) {
  Cerrojo l(mu_);
  if (!reporte_ || !corriendo_ || corrida.empty() || corrida != reporte_->Corrida) return errCorridaVisible;
  if (cancel_) cancel_->cancelar();
  return {};
}

Resultado<> motorV2::iniciar(std::int64_t duracionMin, std::int64_t intervaloS, bool ruta, bool mtu,
                             bool repetir, std::string_view corridaVisible) {
  if (auto v = validarParametrosV2(duracionMin, intervaloS, ruta, mtu, repetir); !v) return v;

  // La tarea anterior se une al salir, después de soltar `mu_` (se declara antes que el cerrojo).
  std::jthread anterior;
  Cerrojo l(mu_);
  if (corriendo_) return Error{std::string(kErrMedicionEnCurso), CodigoError::conflicto};
  const std::string_view visible = reporte_ ? std::string_view(reporte_->Corrida) : std::string_view();
  if (corridaVisible != visible) return Error{std::string(kErrCorridaVisibleInicio), CodigoError::conflicto};

  auto sesion = codigoV2(ajustes_.Azar);
  if (std::holds_alternative<Error>(sesion))
    return Error{std::string(kErrCodigoSesion), CodigoError::conflicto};
  if (repetir) {
    if (!reporte_) return Error{std::string(kErrSinSesionAnterior), CodigoError::conflicto};
    sesion = reporte_->Sesion;
  }
  auto corrida = codigoV2(ajustes_.Azar);
  if (std::holds_alternative<Error>(corrida))
    return Error{std::string(kErrCodigoCorrida), CodigoError::conflicto};

  // La corrida no depende de la petición que la pidió: solo la cancela una parada o el cierre.
  ContextoPtr ctx = Contexto::raiz();
  const ParametrosV2 p{duracionMin, intervaloS, ruta, mtu, false};

  auto nuevo = std::make_shared<ReporteV2>();
  nuevo->Esquema = std::string(kEsquemaRed);
  nuevo->Version = std::string(kVersion);
  nuevo->Sesion = std::get<std::string>(std::move(sesion));
  nuevo->Corrida = std::get<std::string>(std::move(corrida));
  nuevo->InicioUTC = ahoraUTC();
  nuevo->Estado = "en_curso";
  nuevo->Parametros = p;

  // La tarea nueva espera a `mu_` para su primera escritura, así que puede nacer antes de
  // publicar el informe; si no puede crearse, nada cambia. La anterior ya anotó su final (no
  // hay corrida activa) y no vuelve a tomar `mu_`: basta con unirla al salir.
  std::jthread t;
  try {
    t = std::jthread([this, ctx, p, nuevo] { ejecutar(ctx, p, nuevo); });
  } catch (const std::system_error&) {
    return Error{std::string(kErrSinTarea), CodigoError::conflicto};
  }
  reporte_ = std::move(nuevo);
  corriendo_ = true;
  cancel_ = std::move(ctx);
  anterior = std::move(tarea_);
  tarea_ = std::move(t);
  ++generacion_;
  return {};
}

EstadoV2 motorV2::copiarEstado() const {
  EstadoV2 e;
  e.Corriendo = corriendo_;
  if (reporte_) e.Reporte = *reporte_;  // copia propia de ciclos y recorridos
  return e;
}

void motorV2::diagnosticar(EstadoV2& e) const {
  if (e.Reporte && ajustes_.Diagnosticar) e.Reporte->Diagnostico = ajustes_.Diagnosticar(e.Reporte->Ciclos);
}

EstadoV2 motorV2::estado() const {
  EstadoV2 e;
  {
    Cerrojo l(mu_);
    e = copiarEstado();
  }
  diagnosticar(e);
  return e;
}

std::shared_ptr<const std::string> motorV2::estadoJSON() const {
  CerrojoUnico l(mu_);
  while (!estadoJSONVigente() && calculando_) mu_.esperar(calculado_);
  if (estadoJSONVigente()) return estadoJSON_;

  // Este hilo calcula la generación actual; los que lleguen mientras tanto la esperan. Si el
  // cálculo falla (sin memoria), el siguiente que espere lo intenta.
  const std::uint64_t generacion = generacion_;
  EstadoV2 e = copiarEstado();
  calculando_ = true;
  l.soltar();
  std::shared_ptr<const std::string> texto;
  try {
    diagnosticar(e);
    texto = std::make_shared<const std::string>(estadoRedJSON(e));
  } catch (...) {
    l.tomar();
    calculando_ = false;
    l.soltar();
    calculado_.notify_all();
    throw;
  }
  e = EstadoV2{};

  l.tomar();
  std::shared_ptr<const std::string> anterior = std::move(estadoJSON_);
  estadoJSON_ = texto;
  generacionJSON_ = generacion;
  calculando_ = false;
  l.soltar();
  calculado_.notify_all();
  // El texto anterior y la copia ya no están: sus páginas vuelven al sistema.
  anterior.reset();
  plataforma::devolverMemoriaLibre();
  return texto;
}

std::string estadoRedJSON(const EstadoV2& e) { return textoJSON(e, e.Reporte ? reservaJSON(*e.Reporte) : 0); }

Resultado<ReporteV2> motorV2::exportar(bool consentimiento, std::string_view corrida) const {
  if (!consentimiento) return Error{std::string(kErrSinConsentimiento)};
  EstadoV2 e = estado();
  if (!e.Reporte || e.Reporte->Ciclos.empty()) return Error{std::string(kErrSinMediciones)};
  if (corrida.empty() || corrida != e.Reporte->Corrida) return errCorridaVisible;
  e.Reporte->ExportadoUTC = ahoraUTC();
  e.Reporte->Consentimiento = true;
  return std::move(*e.Reporte);
}

}  // namespace trovak
