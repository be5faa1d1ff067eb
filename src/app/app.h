// La aplicación: el estado del ciclo de vida del proceso (cierre, última visita, señal de
// salida), el vigilante de inactividad, la parada ordenada y la salida pedida por la página.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "app/api_ingreso.h"
#include "app/api_red.h"
#include "app/ciclo.h"
#include "app/codigos_pagina.h"
#include "app/fijos.h"
#include "app/senal.h"
#include "app/servicio.h"
#include "comun/anotaciones_hilos.h"
#include "ingreso/motor_once.h"
#include "red/motor.h"

namespace trovak {

// Reloj y plazos del ciclo de vida; las pruebas los sustituyen para no esperar minutos.
struct AjustesApp {
  std::function<std::chrono::steady_clock::time_point()> Reloj = [] {
    return std::chrono::steady_clock::now();
  };
  std::chrono::milliseconds PeriodoVigilante = kPeriodoVigilante;
  std::chrono::milliseconds DemoraSalir = kDemoraSalir;
  AjustesMotor Red;             // sondas y escala de tiempo del motor de corridas de red
  AjustesMotorIngreso Ingreso;  // lanzador del navegador privado y soporte de la medición de ingreso
};

class App {
 public:
  using Instante = std::chrono::steady_clock::time_point;

  explicit App(AjustesApp ajustes = {});
  virtual ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  void fijarPuerto(int p) { puerto = p; }
  int puertoLocal() const { return puerto; }
  void fijarToken(std::string t) { token = std::move(t); }
  const std::string& tokenAcceso() const { return token; }
  // Códigos de un solo uso de las ventanas que se abren con la página.
  CodigosPagina& codigosPagina() { return *codigos; }

  // Tabla de rutas envuelta en la guardia, lista para el servidor.
  Servicio rutas();

  // Anota una visita autorizada (bajo `mu`).
  void registrarVisita() EXCLUYE(mu);
  Instante leerUltimaVisita() const EXCLUYE(mu);
  bool estaCerrando() const { return ciclo.estaCerrando(); }
  const Senal& senalSalir() const { return salir; }

  // Vigilante de inactividad: cada periodo, hasta que se cierre `salir`.
  void vigilante();
  // Una revisión del vigilante. Devuelve true si decidió cerrar el programa (y lo cerró).
  bool revisarInactividad();
  // La única parada ordenada; admite llamadas simultáneas.
  void terminar();
  // POST /api/salir.
  Respuesta apiSalir(const Peticion& p);

  // API de corridas de red; el inicio lo decide el ciclo de vida.
  Respuesta apiV2Estado(const Peticion& p);
  Respuesta apiInicioRedExclusivo(const LeerCuerpo<PeticionInicio>& leer);
  Respuesta apiV2Detener(const PeticionDetener& cuerpo);
  Respuesta apiV2Exportar(const PeticionExportar& cuerpo);

  // API de la medición de ingreso; el inicio y la exportación los decide el ciclo de vida.
  Respuesta apiOnceEstado(const Peticion& p);
  Respuesta apiOnceIniciar(const PeticionInicioIngreso& cuerpo);
  Respuesta apiOnceExportar(const PeticionExportarIngreso& cuerpo);

  // Espera a las tareas propias en curso (la parada diferida de /api/salir).
  void esperarTareas() EXCLUYE(tareasMu);

 private:
  // Pruebas de ocupado y parada de los motores de medición.
  virtual bool ocupadoRed() const { return v2.ocupado(); }
  virtual bool ocupadoIngreso() const { return once.ocupado(); }
  virtual void detenerRed() { v2.detener(); }
  // Vuelve cuando no hay medición de ingreso: el motor avisa al terminar cada una.
  virtual void esperarIngreso() { once.esperarLibre(); }

  bool inactivo() const;

  AjustesApp ajustes;
  // Decisiones del ciclo de vida; su cerrojo va antes que `mu` (el orden, en app/ciclo.h).
  CicloVida ciclo{{[this] { return ocupadoRed(); }, [this] { return ocupadoIngreso(); }}};
  mutable Mutex mu;   // protege `ultimaVisita`
  int puerto = 0;     // puerto local enlazado
  std::string token;  // token de acceso, 36 hexadecimales
  std::shared_ptr<CodigosPagina> codigos = std::make_shared<CodigosPagina>(kVidaCodigoPagina, ajustes.Reloj);
  Instante ultimaVisita GUARDADO_POR(mu);          // última petición autorizada (empieza 60 s en el futuro)
  Senal salir;                                     // se cierra una vez para que el flujo principal termine
  std::once_flag saliendo;                         // el paso final de la parada ocurre una sola vez
  Mutex tareasMu;                                  // protege `tareaSalir`
  std::jthread tareaSalir GUARDADO_POR(tareasMu);  // parada diferida tras POST /api/salir
  motorV2 v2;                                      // el motor de corridas de red
  motorOnce once;                                  // el motor de la medición de ingreso
};

// La aplicación del proceso, con los motores en reposo.
std::unique_ptr<App> nuevaApp(AjustesApp ajustes = {});

}  // namespace trovak
