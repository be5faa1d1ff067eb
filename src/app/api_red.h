// Manejadores de la API de corridas de red (/api/v2/estado, iniciar, detener, exportar) y
// los cuerpos de sus peticiones. App los expone en su tabla de rutas; el inicio se decide
// con el ciclo de vida de la aplicación.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "app/ciclo.h"
#include "app/http_mensajes.h"
#include "app/lector_cuerpo.h"
#include "red/decodificar.h"
#include "red/motor.h"

namespace trovak {

inline constexpr std::string_view kErrInicioExclusivo =
    "La ventana de ingreso está activa o el programa se está cerrando.";
inline constexpr std::string_view kErrConfirmarMedicion = "confirme las mediciones de red";

// Cuerpo de POST /api/v2/iniciar: los parámetros al primer nivel, la confirmación y la
// corrida que muestra la página (vacía si no muestra ninguna).
struct PeticionInicio {
  ParametrosV2 Parametros;
  bool ConfirmarMedicion = false;
  std::string CorridaAnterior;
};
// Cuerpo de POST /api/v2/detener.
struct PeticionDetener {
  std::string Corrida;
};
// Cuerpo de POST /api/v2/exportar.
struct PeticionExportar {
  bool Consentimiento = false;
  std::string Corrida;
};

void describir(auto& v, RegistroDe<PeticionInicio> auto& p) {
  v("duracion_min", p.Parametros.DuracionMin);
  v("intervalo_s", p.Parametros.IntervaloS);
  v("ruta", p.Parametros.Ruta);
  v("mtu", p.Parametros.MTU);
  v("repetir", p.Parametros.Repetir);
  v("confirmar_medicion", p.ConfirmarMedicion);
  v("corrida_anterior", p.CorridaAnterior);
}
void describir(auto& v, RegistroDe<PeticionDetener> auto& p) { v("corrida", p.Corrida); }
void describir(auto& v, RegistroDe<PeticionExportar> auto& p) {
  v("consentimiento", p.Consentimiento);
  v("corrida", p.Corrida);
}

// GET /api/v2/estado: el estado que el motor calcula una vez por cambio del informe.
Respuesta apiV2Estado(const motorV2& motor, const Peticion& p);
// POST /api/v2/iniciar tras la puerta exclusiva y con el cuerpo leído: comprueba y arranca.
Respuesta apiV2Iniciar(motorV2& motor, const PeticionInicio& cuerpo);
// POST /api/v2/iniciar: con el cerrojo del ciclo de vida tomado hasta tener la respuesta,
// rechaza si el programa se cierra o hay una medición de ingreso; si no, lee el cuerpo con
// `leer` y sigue con apiV2Iniciar.
Respuesta apiInicioRedExclusivo(CicloVida& ciclo, motorV2& motor, const LeerCuerpo<PeticionInicio>& leer);
// POST /api/v2/detener.
Respuesta apiV2Detener(motorV2& motor, const PeticionDetener& cuerpo);
// POST /api/v2/exportar: la copia exportada con su nombre de descarga.
Respuesta apiV2Exportar(const motorV2& motor, const PeticionExportar& cuerpo);

}  // namespace trovak
