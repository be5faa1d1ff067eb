// Motor de la medición de ingreso: arranca una corrida en segundo plano (el navegador
// privado, con 15 minutos de plazo), acepta o rechaza lo que el navegador imprime, guarda
// el último informe aceptado para la página y lo entrega en copias.
//
// Cerrojo: `mu_` solo se toma para leer o asignar campos y copiar el informe; el navegador,
// la lectura del informe y la escritura JSON van fuera de él.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>

#include "comun/anotaciones_hilos.h"
#include "comun/bytes_privados.h"
#include "comun/contexto.h"
#include "ingreso/aceptacion_once.h"
#include "ingreso/reporte_vistas.h"
#include "red/reporte.h"

namespace trovak {

// Palabras de estado y notas para la persona.
inline constexpr std::string_view kEstadoDisponibleIngreso = "disponible";
inline constexpr std::string_view kEstadoEnCursoIngreso = "en_curso";
inline constexpr std::string_view kEstadoCompletadoIngreso = "completado";
inline constexpr std::string_view kEstadoSinReporteIngreso = "sin_reporte";
inline constexpr std::string_view kEstadoErrorIngreso = "error";
inline constexpr std::string_view kNotaDisponibleIngreso =
    "Una ventana privada. Ingrese solamente en el formulario original del navegador.";
inline constexpr std::string_view kNotaEnCursoIngreso =
    "Use el formulario del ERP en la ventana privada. Puede finalizar allí; no se repite el ingreso automáticamente.";
inline constexpr std::string_view kNotaCompletadoIngreso =
    "Medición local finalizada. No se ha enviado información a ningún servicio.";
inline constexpr std::string_view kNotaSinReporteIngreso = "Ventana finalizada sin informe autorizado.";
inline constexpr std::string_view kNotaPlazoIngreso =
    "Se alcanzó el límite de tiempo de la ventana. No se reiniciará automáticamente.";
inline constexpr std::string_view kNotaFalloIngreso =
    "No se pudo completar la ventana privada. Puede intentarlo otra vez; si vuelve a fallar, avise a soporte.";
inline constexpr std::string_view kMotivoSinIngreso =
    "Esta versión del programa no puede abrir su navegador privado en este equipo.";
inline constexpr std::string_view kNotaLimpiezaIngreso =
    " No se pudo retirar por completo el directorio temporal privado; su retirada queda pendiente.";

// Errores internos de las operaciones (los manejadores contestan con sus propios textos).
inline constexpr std::string_view kErrEnlaceIngreso = "seleccione un tipo de enlace válido";
inline constexpr std::string_view kErrSesionIngreso =
    "el código de sesión debe ser de 24 caracteres hexadecimales";
inline constexpr std::string_view kErrEnCursoIngreso = "ya existe una ventana de medición en curso";
inline constexpr std::string_view kErrCodigoSesionIngreso = "no se pudo crear el código de sesión";
inline constexpr std::string_view kErrTareaIngreso = "no se pudo iniciar la ventana de medición";
inline constexpr std::string_view kErrConsentimientoIngreso = "se necesita el consentimiento para exportar";
inline constexpr std::string_view kErrSinMedicionIngreso =
    "todavía no hay una medición finalizada y autorizada";
inline constexpr std::string_view kErrCorridaIngreso =
    "la corrida visible cambió; actualice antes de exportar";

// Los cuatro tipos de enlace que se pueden declarar.
inline constexpr std::array<std::string_view, 4> enlacesIngreso = {"cable", "wifi", "otro", "desconocido"};

inline constexpr std::chrono::seconds kPlazoCorridaIngreso{900};  // 15 minutos

// Lo que devuelve el lanzador del navegador.
struct resultadoOnce {
  BytesPrivados Datos;             // la salida estándar del navegador (a lo sumo 8 MiB)
  bool LimpiezaPendiente = false;  // la carpeta temporal no se pudo retirar del todo
};

struct SalidaNavegador {
  resultadoOnce Resultado;
  std::optional<trovak::Error> Error;  // la ventana no se pudo completar
};

// Arranca el navegador con el contexto de la corrida (lleva el plazo), la sesión y el
// enlace, y espera a que termine. No debe lanzar.
using EjecutorNavegador = std::function<SalidaNavegador(const ContextoPtr& ctx, const std::string& sesion,
                                                        const std::string& enlace)>;

struct AjustesMotorIngreso {
  EjecutorNavegador runner;  // vacío: el navegador privado con `paquete`
  std::string_view Paquete;  // el paquete zip del navegador (incrustado en el programa)
  bool Soportado = false;    // la medición puede hacerse en este sistema
  std::string Motivo;        // si no puede: qué le falta a esta versión o a este equipo
  FuenteAzar Azar;           // vacío: la fuente criptográfica del sistema
  std::chrono::nanoseconds Plazo = kPlazoCorridaIngreso;
};

// Respuesta de GET /api/v22/estado.
struct EstadoOnce {
  bool Corriendo = false;
  std::string Estado;
  std::optional<ReporteVistasV21> Reporte;  // copia del informe guardado
  std::string Nota;
  bool Soportado = false;
  std::string Motivo;  // solo sin soporte: qué falta, en una frase para la persona
  friend bool operator==(const EstadoOnce&, const EstadoOnce&) = default;
};

// {"corriendo":…,"estado":…,"reporte":{…},"nota":…,"soportado":…,"motivo":…}; sin "reporte"
// si no hay y sin "motivo" cuando la medición está soportada.
void describir(auto& v, RegistroDe<EstadoOnce> auto& e) {
  v("corriendo", e.Corriendo);
  v("estado", e.Estado);
  v("reporte", e.Reporte, kOmitirVacio);
  v("nota", e.Nota);
  v("soportado", e.Soportado);
  v("motivo", e.Motivo, kOmitirVacio);
}

// Cómo terminó una corrida.
struct FinCorridaIngreso {
  std::string_view Estado;
  std::string Nota;
  std::optional<ReporteVistasV21> Reporte;
};

// Decide el final de una corrida a partir de lo que devolvió el lanzador, y sobrescribe
// con ceros la salida cruda sea cual sea el resultado.
FinCorridaIngreso concluirCorridaIngreso(SalidaNavegador& salida, bool plazoVencido,
                                         const EsperadoIngreso& esperado);

class motorOnce {
 public:
  explicit motorOnce(AjustesMotorIngreso ajustes = {});
  // Cancela la corrida en curso (el lanzador mata al navegador) y espera a su tarea.
  ~motorOnce();
  motorOnce(const motorOnce&) = delete;
  motorOnce& operator=(const motorOnce&) = delete;

  // Hay una corrida activa.
  bool ocupado() const EXCLUYE(mu_);
  // Vuelve cuando no hay corrida activa: la tarea avisa al anotar su final.
  void esperarLibre() const EXCLUYE(mu_);
  EstadoOnce estado() const;
  // Arranca una corrida con la sesión `sesion` (vacía: se sortea una) y el enlace `enlace`.
  Resultado<> iniciar(std::string_view sesion, std::string_view enlace);
  // Copia del informe de la corrida `corrida`, con el consentimiento de la persona.
  Resultado<ReporteVistasV21> exportar(std::string_view corrida, bool consentimiento) const;

 private:
  // Tarea de la corrida: el lanzador, la aceptación y el estado final.
  void ejecutar(ContextoPtr ctx, std::string sesion, std::string enlace, std::string corridaPrevia,
                Tiempo inicio);

  AjustesMotorIngreso ajustes_;
  mutable Mutex mu_;
  bool corriendo_ GUARDADO_POR(mu_) = false;
  mutable std::condition_variable libre_;  // avisa de que `corriendo_` pasó a false
  std::string codigo_ GUARDADO_POR(mu_);   // palabra de estado; vacía antes de la primera
  std::string nota_ GUARDADO_POR(mu_);     // nota de la palabra de estado
  std::optional<ReporteVistasV21> reporte_ GUARDADO_POR(mu_);  // último informe aceptado
  ContextoPtr ctx_ GUARDADO_POR(mu_);                          // contexto de la corrida activa
  std::jthread tarea_ GUARDADO_POR(mu_);  // tarea de la última corrida; se une al arrancar otra
};

}  // namespace trovak
