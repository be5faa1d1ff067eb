// Anotaciones de hilos: qué cerrojo guarda cada campo y qué cerrojo pide o toma cada función.
// Con clang y -Wthread-safety el compilador comprueba que cada acceso ocurre con su cerrojo
// tomado (scripts/probar-anotaciones); con otros compiladores las macros no dejan nada.
//
// `Mutex` envuelve std::mutex como capacidad anotada (el de libstdc++ no lo está); `Cerrojo`
// lo toma mientras vive y `CerrojoUnico` además puede soltarlo y volver a tomarlo.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#if defined(__clang__)
#define TROVAK_ANOTACION(x) __attribute__((x))
#else
#define TROVAK_ANOTACION(x)
#endif

// El tipo es un cerrojo que el análisis sigue.
#define CAPACIDAD(nombre) TROVAK_ANOTACION(capability(nombre))
// El tipo toma un cerrojo al construirse y lo suelta al destruirse.
#define CAPACIDAD_CON_AMBITO TROVAK_ANOTACION(scoped_lockable)
// El campo solo se lee o escribe con `m` tomado.
#define GUARDADO_POR(m) TROVAK_ANOTACION(guarded_by(m))
// La función se llama con los cerrojos dados ya tomados.
#define REQUIERE(...) TROVAK_ANOTACION(requires_capability(__VA_ARGS__))
// La función se llama sin esos cerrojos: los toma ella.
#define EXCLUYE(...) TROVAK_ANOTACION(locks_excluded(__VA_ARGS__))
// La función toma el cerrojo y vuelve con él tomado.
#define TOMA(...) TROVAK_ANOTACION(acquire_capability(__VA_ARGS__))
// La función suelta el cerrojo.
#define SUELTA(...) TROVAK_ANOTACION(release_capability(__VA_ARGS__))
// La función intenta tomar el cerrojo y devuelve `exito` si lo consiguió.
#define INTENTA_TOMAR(...) TROVAK_ANOTACION(try_acquire_capability(__VA_ARGS__))
// La función devuelve una referencia al cerrojo dado.
#define DEVUELVE_CERROJO(m) TROVAK_ANOTACION(lock_returned(m))
// El análisis no revisa esta función (solo donde el orden no puede expresarse, con el motivo).
#define SIN_ANALISIS_DE_HILOS TROVAK_ANOTACION(no_thread_safety_analysis)

namespace trovak {

class CAPACIDAD("mutex") Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void lock() TOMA() { m_.lock(); }
  void unlock() SUELTA() { m_.unlock(); }
  bool try_lock() INTENTA_TOMAR(true) { return m_.try_lock(); }

  // Espera un aviso de `cv` con este cerrojo tomado: lo suelta durante la espera y lo tiene otra
  // vez al volver. Puede volver sin aviso: quien espera revisa su condición en un bucle.
  void esperar(std::condition_variable& cv) REQUIERE(this) {
    std::unique_lock<std::mutex> l(m_, std::adopt_lock);
    cv.wait(l);
    l.release();
  }
  // Como esperar, hasta `fin` como mucho; devuelve false si llegó `fin` sin aviso.
  bool esperarHasta(std::condition_variable& cv, std::chrono::steady_clock::time_point fin) REQUIERE(this) {
    std::unique_lock<std::mutex> l(m_, std::adopt_lock);
    const bool avisado = cv.wait_until(l, fin) == std::cv_status::no_timeout;
    l.release();
    return avisado;
  }

 private:
  std::mutex m_;
};

// Toma `m` mientras vive.
class CAPACIDAD_CON_AMBITO Cerrojo {
 public:
  explicit Cerrojo(Mutex& m) TOMA(m) : m_(m) { m_.lock(); }
  ~Cerrojo() SUELTA() { m_.unlock(); }
  Cerrojo(const Cerrojo&) = delete;
  Cerrojo& operator=(const Cerrojo&) = delete;

 private:
  Mutex& m_;
};

// Como Cerrojo, y además puede soltar `m` para un cálculo largo y tomarlo otra vez; al
// destruirse lo suelta si lo tiene.
class CAPACIDAD_CON_AMBITO CerrojoUnico {
 public:
  explicit CerrojoUnico(Mutex& m) TOMA(m) : m_(m) { m_.lock(); }
  ~CerrojoUnico() SUELTA() {
    if (tomado_) m_.unlock();
  }
  CerrojoUnico(const CerrojoUnico&) = delete;
  CerrojoUnico& operator=(const CerrojoUnico&) = delete;

  void soltar() SUELTA() {
    m_.unlock();
    tomado_ = false;
  }
  void tomar() TOMA() {
    m_.lock();
    tomado_ = true;
  }

 private:
  Mutex& m_;
  bool tomado_ = true;
};

}  // namespace trovak
