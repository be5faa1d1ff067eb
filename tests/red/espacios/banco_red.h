// Banco de red para las pruebas: una red cerrada de tres espacios de red (namespaces)
// unidos por pares veth, sin ruta hacia fuera del conjunto.
//
//   cliente 198.18.1.2 ──veth── 198.18.1.1 router 198.18.2.1 ──veth── 198.18.2.2 servidor
//
// - El cliente tiene ruta por defecto hacia el router (su puerta de enlace); el router solo
//   conoce sus dos redes y no tiene ruta por defecto; el servidor solo vuelve al cliente por
//   el router. Ningún paquete sale del conjunto ni toca la red de la máquina.
// - El servidor tiene además las direcciones de los hosts de prueba (tabla `kHostsPrueba`);
//   /etc/netns/CLIENTE/hosts los resuelve, y nsswitch.conf ("hosts: files") y resolv.conf
//   (127.0.0.1) hacen que un nombre que no está ahí falle sin consultar ningún DNS. Esos
//   archivos solo valen para procesos lanzados con `ip netns exec` (ejecutar / iniciar).
// - Nombres únicos por ejecución ("tvk<pid>-<azar>-cli/-rut/-srv"): varias pruebas pueden
//   correr a la vez. El destructor termina los procesos, borra los espacios y /etc/netns;
//   al crear un banco se borran también los restos de ejecuciones muertas.
// - Hace falta ser root (o CAP_SYS_ADMIN y CAP_NET_ADMIN): `motivoNoDisponible()` lo dice
//   para que la prueba se salte con GTEST_SKIP y un mensaje claro.
//
// Uso típico:
//   std::string error;
//   auto banco = BancoRed::crear(error);             // nullptr y error si falla
//   banco->iniciarServidoresHTTPS(error);             // servidores de prueba en el servidor
//   auto r = banco->ejecutar(banco->cliente(), {programa, args...}, 20s);
//   banco->ejecutarFuncion(banco->cliente(), [] { return std::string("..."); }, 5s);
//
// Gemelos de Windows: los programas de prueba compilados también para Windows (carpeta
// gemelos/ de la compilación de pruebas para Windows, que nombra la variable de entorno
// TROVAK_WINDOWS_PRUEBAS) corren bajo wine64 en el espacio del cliente con `ordenWindows`:
//   auto orden = banco->ordenWindows("conexion_prueba", error);  // vacía y error si falla
//   orden.push_back("resolver"); ...; banco->ejecutar(banco->cliente(), orden, 20s);
// Los sockets de un programa de Windows son del wineserver, así que cada banco usa su propia
// copia del prefijo de Wine de esa compilación y su propio wineserver, que arranca dentro del
// cliente con el primer gemelo y se para al destruir el banco. cmake/wine-ejecutar comprueba
// antes de arrancar que el conjunto de espacios del banco no tiene salida.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trovak::pruebas {

// Direcciones fijas de la red del banco.
inline constexpr const char* kIPCliente = "198.18.1.2";
inline constexpr const char* kIPRouterCliente = "198.18.1.1";  // puerta de enlace del cliente
inline constexpr const char* kIPRouterServidor = "198.18.2.1";
inline constexpr const char* kIPServidor = "198.18.2.2";

// Un host de prueba: nombre (en el archivo hosts del cliente) y dirección en el servidor.
struct HostPrueba {
  const char* nombre;
  const char* ip;
};
// Hosts con servidor HTTPS normal: los de la compilación de pruebas.
inline constexpr HostPrueba kHostERP{"erp.trovak.test", "198.18.2.10"};
inline constexpr HostPrueba kHostGoogle{"google.trovak.test", "198.18.2.11"};
inline constexpr HostPrueba kHostCloudflare{"cloudflare.trovak.test", "198.18.2.12"};
inline constexpr HostPrueba kHostNTP{"ntp.trovak.test", "198.18.2.13"};  // sin servidor HTTPS
// Hosts con comportamientos especiales.
inline constexpr HostPrueba kHostNombreErroneo{"nombre-erroneo.trovak.test",
                                               "198.18.2.20"};                      // cert de otro nombre
inline constexpr HostPrueba kHostTLSLento{"tls-lento.trovak.test", "198.18.2.21"};  // demora la respuesta TLS
inline constexpr HostPrueba kHostMudo{"mudo.trovak.test", "198.18.2.22"};           // acepta TCP y calla
inline constexpr HostPrueba kHostH2{"h2.trovak.test", "198.18.2.23"};               // solo HTTP/2 (nghttpd)
inline constexpr HostPrueba kHostSYNPerdido{"syn-perdido.trovak.test", "198.18.2.24"};  // ver soltarPrimerSYN
inline constexpr HostPrueba kHostsPrueba[] = {kHostERP,           kHostGoogle,   kHostCloudflare, kHostNTP,
                                              kHostNombreErroneo, kHostTLSLento, kHostMudo,       kHostH2,
                                              kHostSYNPerdido};
// El certificado que presenta el host de nombre erróneo es de este nombre.
inline constexpr const char* kNombreCertificadoAjeno = "otro-nombre.trovak.test";

// El programa `nombre` está instalado en /usr/bin, /bin o /usr/sbin (para saltar un caso que
// lo necesita).
bool existePrograma(const char* nombre);

// Sistema del programa que prueba un caso: el de Linux o su gemelo de Windows bajo wine64.
enum class Plataforma { linux, windows };

struct ResultadoProceso {
  int codigo = -1;       // código de salida; -1 si murió por una señal o venció el plazo
  bool vencido = false;  // se mató al vencer el plazo
  std::string salida;    // salida estándar completa
};

class BancoRed {
 public:
  // Vacío si se pueden crear espacios de red; si no, por qué (para GTEST_SKIP).
  static std::optional<std::string> motivoNoDisponible();
  // Vacío si hay una compilación de pruebas para Windows (TROVAK_WINDOWS_PRUEBAS) y Wine; si
  // no, por qué (para GTEST_SKIP de los casos con gemelos de Windows).
  static std::optional<std::string> motivoSinWindows();

  // Crea la topología. nullptr y `error` con el motivo si algo falla (lo creado se borra).
  static std::unique_ptr<BancoRed> crear(std::string& error);
  ~BancoRed();
  BancoRed(const BancoRed&) = delete;
  BancoRed& operator=(const BancoRed&) = delete;

  const std::string& cliente() const { return cliente_; }
  const std::string& router() const { return router_; }
  const std::string& servidor() const { return servidor_; }
  // Carpeta temporal propia del banco (se borra con él).
  const std::string& carpeta() const { return carpeta_; }

  // Ejecuta `argv` dentro de `espacio` con `ip netns exec` y espera su fin o el plazo.
  ResultadoProceso ejecutar(const std::string& espacio, const std::vector<std::string>& argv,
                            std::chrono::milliseconds plazo);

  // Lanza `argv` dentro de `espacio` en segundo plano hasta que el banco se destruya o se
  // pare con `parar`. Si `lineaListo` no está vacía, espera esa línea en su salida estándar
  // (como mucho `plazo`). Devuelve el pid, o -1 con `error`.
  pid_t iniciar(const std::string& espacio, const std::vector<std::string>& argv, std::string_view lineaListo,
                std::chrono::milliseconds plazo, std::string& error);
  void parar(pid_t pid);
  // Espera a que termine un proceso de `iniciar`; su código de salida, o nullopt si no
  // terminó dentro del plazo (sigue en marcha) o murió por una señal.
  std::optional<int> esperar(pid_t pid, std::chrono::milliseconds plazo);

  // Orden que corre bajo wine64 el gemelo de Windows `programa` (nombre sin ".exe") con el
  // prefijo de Wine del banco; se le añaden los argumentos y se pasa a `ejecutar` o `iniciar`
  // con el espacio del cliente. Vacía y `error` si falta la compilación o el programa.
  std::vector<std::string> ordenWindows(const std::string& programa, std::string& error);
  // Lo mismo para el programa completo de esa compilación (pulsometrix.exe).
  std::vector<std::string> ordenProgramaWindows(std::string& error);
  // Lo mismo para su navegador privado (browser22/QuelmarBrowser22.exe).
  std::vector<std::string> ordenNavegadorWindows(std::string& error);
  // Carpeta de datos locales del usuario de Windows (LocalAppData) dentro del prefijo de Wine
  // del banco; vacía si aún no existe.
  std::string datosLocalesWindows() const;

  // Corre `f` en un proceso hijo que entra solo en el espacio de red `espacio` (setns); el
  // texto que devuelve vuelve al llamador. El archivo hosts del banco no vale ahí: úsese
  // con direcciones. nullopt si falla o vence el plazo.
  std::optional<std::string> ejecutarFuncion(const std::string& espacio,
                                             const std::function<std::string()>& f,
                                             std::chrono::milliseconds plazo);

  // Espera hasta que `ip:puerto` acepte conexiones TCP desde el cliente.
  bool esperarPuerto(const std::string& ip, int puerto, std::chrono::milliseconds plazo);

  // Arranca en el cliente un servidor X virtual (Xvfb, sin TCP) de `pantalla` ("1280x900x24")
  // que vive lo que el banco, y espera su socket. Su DISPLAY (":N"), o vacío con `error`.
  std::string iniciarPantalla(const std::string& pantalla, std::string& error);

  // Crea (si faltan) la CA de pruebas de la compilación y los certificados de los hosts,
  // y arranca en el servidor: HTTPS normal para erp, google, cloudflare y syn-perdido,
  // el de nombre erróneo, el de TLS lento (`msTLSLento`), el mudo y nghttpd (HTTP/2) para
  // h2. Las peticiones que reciben los servidores propios quedan en `registroPeticiones()`.
  bool iniciarServidoresHTTPS(std::string& error, int msTLSLento = 200);
  // Crea los certificados de erp y google con la CA de pruebas de la compilación y arranca en el
  // servidor `programa`, el ERP simulado del navegador privado, en las direcciones de los dos
  // hosts, con sus peticiones en `registro`; espera a que el ERP acepte conexiones.
  bool iniciarERPSimulado(const std::string& programa, const std::string& registro, std::string& error);
  // Líneas JSON del registro de peticiones (host, ruta, cabeceras, alpn).
  std::vector<std::string> registroPeticiones() const;

  // Regla nftables en el servidor: descarta el primer SYN de cada conexión hacia
  // `ip:puerto` para que el cliente lo reenvíe (unos 1 s después).
  bool soltarPrimerSYN(const std::string& ip, int puerto, std::string& error);

 private:
  BancoRed() = default;
  bool montar(std::string& error);
  std::vector<std::string> ordenWine(const std::string& exe, std::string& error);
  void desmontar();

  std::string prefijo_;
  std::string cliente_, router_, servidor_;
  std::string carpeta_;
  std::vector<pid_t> procesos_;
  bool montado_ = false;
  bool prefijoWine_ = false;  // el prefijo de Wine del banco ya está preparado
};

// Ruta de la CA de pruebas de esta compilación (vacía si no se configuró).
std::string rutaCAPruebas();

}  // namespace trovak::pruebas
