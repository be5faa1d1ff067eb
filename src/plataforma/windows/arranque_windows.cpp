/*
 * Starts a child program bound to a job object. arrancarEnTrabajo first turns the environment and
 * arguments into UTF-16, so text that cannot be converted fails before a process exists. It then
 * lists the handles to inherit, creates the child suspended, puts it in the caller's job and only
 * then lets it run. An empty Manejador reports failure at any step.
 */
#include "plataforma/windows/arranque_windows.h"

#include <algorithm>

#include "plataforma/windows/texto_windows.h"

namespace trovak::plataforma {

std::optional<std::wstring> bloqueEntorno(const std::vector<std::string>& entorno) {
  std::vector<std::wstring> variables;
  for (const auto& e : entorno) {
    auto ancho = anchoDesdeUtf8(e);
    // An embedded NUL would cut the variable short inside the block, so one bad entry rejects the
    // whole environment.
    if (!ancho || ancho->find(L'\0') != std::wstring::npos) return std::nullopt;
    variables.push_back(std::move(*ancho));
  }
  std::sort(variables.begin(), variables.end(), [](const std::wstring& a, const std::wstring& b) {
    // Only names are compared: as whole strings "A1=x" would sort before "A=x", because '1' is
    // below '='.
    const auto nombre = [](const std::wstring& v) { return v.substr(0, v.find(L'=')); };
    return ::CompareStringOrdinal(nombre(a).c_str(), -1, nombre(b).c_str(), -1, TRUE) == CSTR_LESS_THAN;
  });
  std::wstring bloque;
  for (const auto& v : variables) {
    bloque += v;
    bloque += L'\0';
  }
  // {"A=1"} gives "A=1\0\0"; with no variables this extra NUL still leaves the two that end a
  // block.
  if (variables.empty()) bloque += L'\0';
  bloque += L'\0';
  return bloque;
}

Manejador crearTrabajoQueMata() {
  Manejador trabajo(::CreateJobObjectW(nullptr, nullptr));
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limites{};
  limites.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!trabajo || !::SetInformationJobObject(trabajo.get(), JobObjectExtendedLimitInformation, &limites,
                                             sizeof limites)) {
    return Manejador();
  }
  return trabajo;
}

Manejador arrancarEnTrabajo(const ArranqueWindows& a, HANDLE trabajo) {
  const auto entorno = bloqueEntorno(a.orden.Entorno);
  std::vector<std::wstring> argumentos;
  for (const auto& arg : a.orden.Argumentos) {
    auto ancho = anchoDesdeUtf8(arg);
    if (!ancho) return Manejador();
    argumentos.push_back(std::move(*ancho));
  }
  // cbReserved2 is a WORD, so a longer block could not state its size.
  if (!entorno || a.reservado2.size() > 0xFFFF) return Manejador();
  std::wstring linea = lineaDeOrden(a.orden.Programa, argumentos);

  std::vector<HANDLE> heredados = {a.entrada, a.salida, a.error};
  heredados.insert(heredados.end(), a.otros.begin(), a.otros.end());
  // La lista no admite un manejador repetido (el dispositivo nulo suele ir en los tres).
  std::sort(heredados.begin(), heredados.end());
  heredados.erase(std::unique(heredados.begin(), heredados.end()), heredados.end());
  // The first call only obtains the size needed; its failure is expected and the second call is
  // the one checked.
  SIZE_T tamano = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &tamano);
  std::vector<unsigned char> lista(tamano);
  auto* atributos = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(lista.data());
  if (!::InitializeProcThreadAttributeList(atributos, 1, 0, &tamano)) return Manejador();
  // Declared after lista and heredados, so the attribute list is deleted while its memory and the
  // handle array it points to still exist.
  struct Borrar {
    LPPROC_THREAD_ATTRIBUTE_LIST l;
    ~Borrar() { ::DeleteProcThreadAttributeList(l); }
  } borrar{atributos};
  if (!::UpdateProcThreadAttribute(atributos, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, heredados.data(),
                                   heredados.size() * sizeof(HANDLE), nullptr, nullptr)) {
    return Manejador();
  }
  // El bloque se copia: CreateProcessW no lo toma como constante.
  std::vector<unsigned char> reservado2 = a.reservado2;
  STARTUPINFOEXW inicio{};
  // The size of the extended structure, which must go with EXTENDED_STARTUPINFO_PRESENT for the
  // attribute list to be read.
  inicio.StartupInfo.cb = sizeof inicio;
  inicio.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  inicio.StartupInfo.hStdInput = a.entrada;
  inicio.StartupInfo.hStdOutput = a.salida;
  inicio.StartupInfo.hStdError = a.error;
  if (!reservado2.empty()) {
    inicio.StartupInfo.cbReserved2 = static_cast<WORD>(reservado2.size());
    inicio.StartupInfo.lpReserved2 = reservado2.data();
  }
  inicio.lpAttributeList = atributos;
  PROCESS_INFORMATION pi{};
  // Suspended, the child cannot start processes of its own before it belongs to the job.
  const DWORD banderas = CREATE_SUSPENDED | CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT |
                         CREATE_NEW_PROCESS_GROUP | EXTENDED_STARTUPINFO_PRESENT;
  // Inheritance must be TRUE for the handle list to work; the list then narrows it. The command
  // line is passed as writable memory because CreateProcessW may modify it.
  if (!::CreateProcessW(a.orden.Programa.c_str(), linea.data(), nullptr, nullptr, TRUE, banderas,
                        const_cast<wchar_t*>(entorno->c_str()), a.orden.Carpeta.c_str(), &inicio.StartupInfo,
                        &pi)) {
    return Manejador();
  }
  Manejador proceso(pi.hProcess);
  const Manejador hilo(pi.hThread);
  if (!::AssignProcessToJobObject(trabajo, pi.hProcess)) {
    ::TerminateProcess(pi.hProcess, 1);
    ::WaitForSingleObject(pi.hProcess, INFINITE);
    return Manejador();
  }
  ::ResumeThread(hilo.get());
  return proceso;
}

}  // namespace trovak::plataforma
