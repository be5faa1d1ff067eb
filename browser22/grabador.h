// Grabador de un ingreso: empareja cada petición del ERP con su primera respuesta, guarda
// los resúmenes de rendimiento de las cargas, lleva los contadores y los límites, y
// escribe el informe de vistas al final. No mira contenidos: solo pasos, tiempos,
// estados HTTP y números. Todas sus operaciones corren en el hilo de la ventana.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "comun/tiempo.h"
#include "rendimiento.h"
#include "rutas.h"

namespace trovak::browser22 {

// Un registro de petición del informe.
struct RegistroPeticion {
  std::string Paso, Vista, Metodo, Tipo;
  std::int64_t InicioMs = 0;  // ms tras el inicio de la medición
  std::int64_t FinMs = 0;     // cuando se vio la primera respuesta
  std::optional<std::int64_t> HttpStatus;
  bool Redireccion = false;
};

// Un registro de navegación del informe.
struct RegistroNavegacion {
  MuestraRendimiento Muestra;
  std::string Vista;
  std::int64_t InicioMs = 0, FinMs = 0;
};

class Recorder {
 public:
  static constexpr std::int64_t MaxRunMs = 600'000;
  static constexpr std::size_t MaxEvents = 4'000;
  static constexpr std::size_t MaxNav = 100;
  // Tope del informe escrito y de su anidamiento.
  static constexpr std::size_t kMaxBytesExport = 8'388'608;
  static constexpr int kMaxProfundidadExport = 16;

  // `session` y `run` ya son códigos válidos y distintos.
  Recorder(std::string session, std::string run, std::string link);

  void Begin(const Tiempo& inicio);
  void NewDocument(const std::optional<Route>& route);
  void OmitNav();
  void OmitRequest();
  void Request(const std::optional<Route>& route, std::string_view method, std::int64_t t, bool recordable);
  void Response(const std::optional<Route>& route, std::string_view method, std::int64_t t, int status);
  // Una petición terminó sin respuesta HTTP (fallo de transporte o cancelación): deja de
  // estar pendiente y cuenta como incompleta.
  void Failure(const std::optional<Route>& route, std::string_view method, std::int64_t t);
  bool Perf(const std::optional<Route>& route, std::int64_t desde, std::int64_t hasta,
            std::string_view resultado);
  void Finish(std::int64_t t, bool expired);
  // El informe en JSON compacto; nullopt antes de Begin, mientras está activo, o si pasa
  // de 8 MiB o de 16 niveles.
  std::optional<std::string> Export(std::int64_t ahora) const;

  std::size_t PendingCount() const { return pendingCount_; }
  bool Active() const { return active_; }
  bool Begun() const { return begun_; }
  bool LoginObserved() const { return loginObserved_; }
  bool RepeatedLogin() const { return repeatedLogin_; }
  bool Overflowed() const { return overflowed_; }
  const std::string& Session() const { return session_; }
  const std::string& Run() const { return run_; }
  const std::vector<RegistroPeticion>& Requests() const { return requests_; }
  const std::vector<RegistroNavegacion>& Navs() const { return navs_; }
  std::int64_t Omitted() const { return omitted_; }
  std::int64_t Incomplete() const { return incomplete_; }
  std::int64_t NavOmitted() const { return navOmitted_; }

  // Texto de `started` + ms: "AAAA-MM-DDTHH:MM:SS.mmmZ".
  std::string Date(std::int64_t ms) const;

 private:
  struct Waiting {
    std::int64_t Count = 0;
    std::int64_t Started = -1;  // −1: su tiempo no se puede usar
    std::string Step, View, Method, Kind;
  };

  bool enVentana(std::int64_t t) const { return active_ && t >= 0 && t <= MaxRunMs; }
  std::size_t eventos() const { return requests_.size() + navs_.size() + pendingCount_; }
  // Cierra una petición abierta con la clave; devuelve la entrada si era la última.
  std::optional<Waiting> cerrar(const std::string& clave);

  std::string session_, run_, link_;
  std::map<std::string, Waiting, std::less<>> pending_;
  std::vector<RegistroPeticion> requests_;
  std::vector<RegistroNavegacion> navs_;
  Tiempo started_;
  std::int64_t ended_ = 0;
  std::string state_;
  std::int64_t omitted_ = 0, incomplete_ = 0, navOmitted_ = 0;
  std::size_t pendingCount_ = 0;
  std::string view_ = "desconocida";
  bool active_ = false, begun_ = false, loginObserved_ = false, repeatedLogin_ = false, overflowed_ = false;
};

// Código de 24 caracteres hexadecimales en minúsculas de 12 bytes de la fuente de azar
// criptográfica del sistema; nullopt si la fuente falla.
std::optional<std::string> Code();

// El grabador de una medición: `session` o un código nuevo, y un código de corrida nuevo
// que se vuelve a sacar mientras coincida con la sesión. nullopt si no hay azar.
std::optional<Recorder> crearRecorder(const std::optional<std::string>& session, const std::string& link,
                                      const std::function<std::optional<std::string>()>& codigo = Code);

// Profundidad máxima de anidamiento de un texto JSON (objetos y listas).
int profundidadJSON(std::string_view json);

}  // namespace trovak::browser22
