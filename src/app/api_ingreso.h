// Manejadores de la API de la medición de ingreso (/api/v22/estado, iniciar, exportar) y
// los cuerpos de sus peticiones. App los expone en su tabla de rutas; el inicio y la
// exportación los decide el ciclo de vida de la aplicación.
#pragma once

#include <string>

#include "app/ciclo.h"
#include "app/http_mensajes.h"
#include "ingreso/motor_once.h"

namespace trovak {

inline constexpr std::string_view kErrConfirmeVentanaIngreso =
    "Confirme que desea abrir una ventana de medición privada.";
inline constexpr std::string_view kErrCodigoInicioIngreso =
    "Código de sesión no válido; debe estar vacío o tener 24 caracteres hexadecimales.";
inline constexpr std::string_view kErrEnlaceInicioIngreso = "Declare el enlace con una opción válida.";
inline constexpr std::string_view kErrOcupadoIngreso =
    "Termine la medición en curso antes de abrir otra ventana.";
// Le sigue el motivo del estado: qué falta en esta versión o en este equipo.
inline constexpr std::string_view kErrNoSoportadoIngreso =
    "La medición de ingreso no está disponible en este equipo.";
inline constexpr std::string_view kErrCorridaInicioIngreso =
    "La corrida cambió; actualice el estado antes de volver a medir.";
inline constexpr std::string_view kErrIniciarIngreso = "No se pudo iniciar la ventana de medición.";
inline constexpr std::string_view kErrAutoriceIngreso =
    "Autorice la exportación del resultado de esta corrida.";
inline constexpr std::string_view kErrExportarIngreso =
    "No hay un reporte consentido de esa corrida; actualice el estado.";

// Cuerpo de POST /api/v22/iniciar.
struct PeticionInicioIngreso {
  std::string Sesion;           // vacía: se sortea una
  std::string Enlace;           // "cable", "wifi", "otro" o "desconocido"
  bool Consentimiento = false;  // la persona confirmó abrir la ventana privada
  std::string CorridaAnterior;  // corrida del informe que muestra la página (vacía si ninguno)
};
// Cuerpo de POST /api/v22/exportar.
struct PeticionExportarIngreso {
  std::string Corrida;
  bool Consentimiento = false;
};

void describir(auto& v, RegistroDe<PeticionInicioIngreso> auto& p) {
  v("sesion", p.Sesion);
  v("enlace", p.Enlace);
  v("consentimiento", p.Consentimiento);
  v("corrida_anterior", p.CorridaAnterior);
}

void describir(auto& v, RegistroDe<PeticionExportarIngreso> auto& p) {
  v("corrida", p.Corrida);
  v("consentimiento", p.Consentimiento);
}

// {"corriendo":…,"estado":…,"reporte":{…},"nota":…,"soportado":…,"motivo":…}; sin "reporte"
// si no hay y sin "motivo" cuando la medición está soportada.
std::string estadoIngresoJSON(const EstadoOnce& e);

// GET /api/v22/estado.
Respuesta apiOnceEstado(const motorOnce& motor, const Peticion& p);
// POST /api/v22/iniciar: con el cerrojo del ciclo de vida tomado hasta tener la respuesta,
// rechaza si el programa se cierra, hay una corrida de red o de ingreso, la medición no está
// soportada o la página muestra otra corrida; si no, arranca. El cuerpo llega leído y se
// comprueba antes de tomar el cerrojo.
Respuesta apiOnceIniciar(CicloVida& ciclo, motorOnce& motor, const PeticionInicioIngreso& cuerpo);
// POST /api/v22/exportar: el informe como archivo de descarga, decidido con el cerrojo del
// ciclo de vida tomado.
Respuesta apiOnceExportar(CicloVida& ciclo, const motorOnce& motor, const PeticionExportarIngreso& cuerpo);

}  // namespace trovak
