// Motor de las corridas de red: guarda el informe de la última corrida, arranca la tarea de
// la corrida (el planificador de ciclos), la detiene a petición y entrega copias coherentes
// del informe con un diagnóstico recién calculado.
//
// Cerrojo: `mu` solo se toma para leer o asignar campos, añadir un ciclo o un recorrido y
// copiar el informe; las sondas, el diagnóstico y la escritura JSON van fuera de él. Cada
// cambio del informe o de la corrida activa cuenta una generación nueva del estado.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "comun/anotaciones_hilos.h"
#include "comun/contexto.h"
#include "red/reporte.h"
#include "red/sondas.h"

namespace trovak {

// Error compartido de la parada y la exportación cuando la corrida pedida no es la del motor.
inline const Error errCorridaVisible{
    "la corrida visible cambió; actualice y confirme el consentimiento de nuevo", CodigoError::conflicto};

inline constexpr std::string_view kErrMedicionEnCurso = "ya existe una medición en curso";
inline constexpr std::string_view kErrCorridaVisibleInicio =
    "la corrida visible cambió; actualice antes de iniciar";
inline constexpr std::string_view kErrSinSesionAnterior = "no hay sesión anterior que repetir";
inline constexpr std::string_view kErrCodigoSesion = "no se pudo generar código de sesión";
inline constexpr std::string_view kErrCodigoCorrida = "no se pudo generar código de corrida";
inline constexpr std::string_view kErrSinConsentimiento =
    "necesitamos su consentimiento para preparar el archivo";
inline constexpr std::string_view kErrSinMediciones = "todavía no hay mediciones para exportar";

// Ajustes del motor; las pruebas sustituyen las sondas, el azar y la escala del tiempo.
struct AjustesMotor {
  SondasMotor Sondas = sondasSistema();
  FuenteAzar Azar;  // vacío: la fuente criptográfica del sistema
  // Lo que dura un segundo de la corrida (duración, intervalo, plazos de ciclo y reloj,
  // periodo de los recorridos). Solo las pruebas lo acortan.
  std::chrono::nanoseconds Segundo = std::chrono::seconds(1);
  // Diagnóstico de los ciclos que acompaña cada copia del informe (fuera del cerrojo). Lo pone
  // quien monta el motor (el análisis está por encima de red); vacío: diagnóstico sin datos.
  std::function<DiagnosticoV2(const std::vector<CicloV2>&)> Diagnosticar;
};

// Lo que contesta el estado: si hay corrida y la copia del último informe.
struct EstadoV2 {
  bool Corriendo = false;
  std::optional<ReporteV2> Reporte;  // con su diagnóstico; ausente antes de la primera corrida
  std::string Version{kVersion};
  friend bool operator==(const EstadoV2&, const EstadoV2&) = default;
};

// {"corriendo":…,"reporte":{…},"version":"2.3.0-piloto"}; sin "reporte" cuando no lo hay.
void describir(auto& v, RegistroDe<EstadoV2> auto& e) {
  v("corriendo", e.Corriendo);
  v("reporte", e.Reporte, kOmitirVacio);
  v("version", e.Version);
}

// El estado como texto JSON compacto.
std::string estadoRedJSON(const EstadoV2& e);

// motorV2, como trazaHTTPV2 y motorOnce, conserva el nombre con que el producto documenta la
// pieza; las demás clases y registros propios van con mayúscula inicial y sin sufijo de versión.
class motorV2 {
 public:
  explicit motorV2(AjustesMotor ajustes = {});
  // Cancela la corrida en curso y espera a que su tarea anote el final.
  ~motorV2();
  motorV2(const motorV2&) = delete;
  motorV2& operator=(const motorV2&) = delete;

  // Hay una corrida activa.
  bool ocupado() const;
  // Cancela la corrida activa, si la hay; no espera a su tarea.
  void detener();
  // Cancela la corrida `corrida` si es la activa; si no, errCorridaVisible.
  Resultado<> detenerCorrida(std::string_view corrida);
  // Comprueba y arranca una corrida nueva cuyo informe sustituye al anterior al momento.
  Resultado<> iniciar(std::int64_t duracionMin, std::int64_t intervaloS, bool ruta, bool mtu, bool repetir,
                      std::string_view corridaVisible);
  // Copia del informe con su diagnóstico.
  EstadoV2 estado() const;
  // El estado de `estado` escrito con estadoRedJSON. Se calcula una vez por generación y se
  // entrega el mismo texto hasta el cambio siguiente; quien lo pide mientras otro lo calcula
  // espera ese cálculo en lugar de repetirlo, y nadie recibe uno anterior a un cambio ya hecho.
  std::shared_ptr<const std::string> estadoJSON() const;
  // Copia marcada como exportada de la corrida `corrida`; el informe del motor no cambia.
  Resultado<ReporteV2> exportar(bool consentimiento, std::string_view corrida) const;

 private:
  using Informe = std::shared_ptr<ReporteV2>;

  // Tarea de la corrida (en tarea_corrida.cpp): ciclos en la rejilla de tiempo y el cierre final.
  void ejecutar(ContextoPtr corrida, ParametrosV2 p, Informe reporte);
  // Recorridos de ruta y búsqueda de MTU junto a los ciclos.
  void ejecutarRutaMTU(ContextoPtr ctx, ParametrosV2 p, Informe reporte);
  // Ciclos en la rejilla hasta el plazo de la corrida.
  void ejecutarCiclos(const ContextoPtr& plazo, const ParametrosV2& p, const Informe& reporte,
                      const ClientesHTTP& clientes);
  std::chrono::nanoseconds segundos(std::int64_t s) const { return ajustes_.Segundo * s; }
  // Aplica `cambio` (una asignación o un añadido) bajo `mu_` y cuenta una generación nueva.
  template <class F>
  void cambiar(F&& cambio) EXCLUYE(mu_) {
    Cerrojo l(mu_);
    cambio();
    ++generacion_;
  }
  // Copia de `corriendo_` y del informe, sin diagnóstico.
  EstadoV2 copiarEstado() const REQUIERE(mu_);
  // El último estado en JSON calculado corresponde a la generación actual.
  bool estadoJSONVigente() const REQUIERE(mu_) { return estadoJSON_ && generacionJSON_ == generacion_; }
  // Diagnóstico de la copia, fuera de `mu_`.
  void diagnosticar(EstadoV2& e) const;

  AjustesMotor ajustes_;
  mutable Mutex mu_;
  // Informe de la última corrida; nulo hasta la primera. La tarea de la corrida escribe en él
  // por su propia copia del puntero, siempre dentro de `cambiar`.
  Informe reporte_ GUARDADO_POR(mu_);
  ContextoPtr cancel_ GUARDADO_POR(mu_);  // contexto de la corrida activa (cancelarlo la detiene)
  bool corriendo_ GUARDADO_POR(mu_) = false;
  std::jthread tarea_ GUARDADO_POR(mu_);            // tarea de la última corrida; se une al arrancar otra
  std::uint64_t generacion_ GUARDADO_POR(mu_) = 0;  // cambios del informe y de `corriendo_`
  // Último estado en JSON calculado, la generación de la que salió y si alguien calcula uno.
  mutable std::shared_ptr<const std::string> estadoJSON_ GUARDADO_POR(mu_);
  mutable std::uint64_t generacionJSON_ GUARDADO_POR(mu_) = 0;
  mutable bool calculando_ GUARDADO_POR(mu_) = false;
  mutable std::condition_variable calculado_;  // avisa del fin de un cálculo (con `mu_`)
};

}  // namespace trovak
