// Textos de la ventana del navegador privado, tal como los ve la persona.
#pragma once

#include <string_view>

namespace trovak::browser22::textos {

// Cada texto en una sola línea, para poder buscarlo.
// clang-format off

inline constexpr std::string_view kTitulo = "Trovak · Medición de ingreso";
// Both windows put a shortcut mark before the first character of these four labels, which gives
// Alt+I, Alt+T, Alt+G and Alt+C. Two labels with the same initial would compete for one shortcut,
// so new wording must keep the initials distinct.
inline constexpr std::string_view kIniciar = "Iniciar medición";
inline constexpr std::string_view kTerminar = "Terminar medición";
// Both windows create their buttons in the order start, stop, save, close and cast the index to
// Boton. This label sits at index 2, so that value must be Boton::exportar.
inline constexpr std::string_view kGuardar = "Guardar resultado y cerrar";
inline constexpr std::string_view kCerrar = "Cerrar sin guardar";

// The 15 minutes are plain text, written again in kMidiendo and kPasoFinalCola, so a change of the
// total limit has to reach the three strings.
inline constexpr std::string_view kPasoInicial = "Paso 1 · Pulse Iniciar medición para abrir Trovak. Elija su óptica e ingrese como siempre, únicamente en el formulario original. La herramienta no recoge sus credenciales. Tiene 15 minutos en total para realizar la prueba y guardar el resultado.";
inline constexpr std::string_view kContadorInicial = "Listo para iniciar.";
inline constexpr std::string_view kAbriendo = "Abriendo la ventana privada de Trovak…";
inline constexpr std::string_view kMidiendo = "Paso 2 · Ingrese a Trovak y elija su óptica como siempre. Espere a que la medición termine; si no se detiene sola, pulse Terminar medición. La herramienta registra un solo ingreso. Al vencer los 15 minutos se pierde el resultado que no se haya guardado.";
// Ends in a space, and kSegundos begins with one, so that a number fits between them: with 12 it
// reads "Medición en curso · 12 segundos".
inline constexpr std::string_view kContadorMidiendo = "Medición en curso · ";
inline constexpr std::string_view kSegundos = " segundos";
// The closing space here and the leading one in kPasoFinalCola leave room for a full sentence.
// With kMotivoOperador it reads "Paso 3 · Medición detenida por el operador. Si desea cerrar
// sesión…".
inline constexpr std::string_view kPasoFinal = "Paso 3 · ";
inline constexpr std::string_view kPasoFinalCola = " Si desea cerrar sesión, use el control de salida de Trovak. Pulse Guardar resultado y cerrar antes del límite total de 15 minutos.";
inline constexpr std::string_view kContadorFinal = "Medición finalizada · Guarde el resultado para volver al panel.";
inline constexpr std::string_view kErrVista = "No se pudo abrir una ventana privada de Trovak. Compruebe con soporte que Microsoft Edge WebView2 y .NET Framework 4.8 estén disponibles.";
// El mismo aviso en Windows, donde la ventana privada es la de Microsoft Edge (ni WebView2 ni .NET).
inline constexpr std::string_view kErrVistaEdge = "No se pudo abrir una ventana privada de Trovak. Compruebe con soporte que Microsoft Edge esté instalado y que la política de su organización permita que un programa lo dirija.";

inline constexpr std::string_view kTituloPregunta = "Guardar resultado";
// Consent has to be explicit: the GTK window takes GTK_RESPONSE_YES as a yes and any other
// response, such as closing the dialog, as a no.
inline constexpr std::string_view kPregunta = "¿Autoriza guardar el resultado de esta medición en el programa? No se enviará automáticamente a soporte ni a ningún servicio externo. La ventana privada se cerrará; podrá descargar el JSON desde el panel principal.";
inline constexpr std::string_view kSi = "Sí";
inline constexpr std::string_view kNo = "No";

// Diálogos del guion de la página y aviso de una carga fallida.
inline constexpr std::string_view kTituloDialogoPagina = "Mensaje de Trovak";
inline constexpr std::string_view kAceptar = "Aceptar";
inline constexpr std::string_view kCancelar = "Cancelar";
// Replaces the dialog's own message when its type is salida.
inline constexpr std::string_view kSalirPagina = "¿Desea salir de esta página de Trovak? Puede perder los cambios que no haya guardado.";
// Takes the accepting button and kQuedarse the refusing one, so a true answer means leaving the
// page.
inline constexpr std::string_view kSalir = "Salir";
inline constexpr std::string_view kQuedarse = "Quedarse";
inline constexpr std::string_view kCargaFallida = "No se pudo cargar esta página de Trovak: la conexión con el servidor falló o se cortó.";

// Motivos del fin de una medición.
inline constexpr std::string_view kMotivoOperador = "Medición detenida por el operador.";
// These 10 minutes belong to the measurement and are a different figure from the 15 minutes that
// also cover saving.
inline constexpr std::string_view kMotivoLimite = "Se acabó el tiempo de medición (10 minutos). El resultado puede estar incompleto.";
// Gives no figure, so it holds whatever length the limit has.
inline constexpr std::string_view kMotivoLimiteMuestra = "Se acabó el tiempo de medición. El resultado puede estar incompleto.";
inline constexpr std::string_view kMotivoPausa = "La medición se detuvo al observar una pausa en la carga de Trovak. Revise si la pantalla terminó de abrirse.";
inline constexpr std::string_view kMotivoSinGuion = "La medición terminó; parte de la información no estuvo disponible.";
inline constexpr std::string_view kMotivoLimiteRegistro = "La medición se detuvo por el límite de registro; el resultado puede estar incompleto.";
inline constexpr std::string_view kMotivoSegundoIngreso = "Se detectó un segundo intento de ingreso y terminó la medición. La herramienta no vuelve a iniciar sesión automáticamente.";
inline constexpr std::string_view kMotivoNavegador = "El navegador interrumpió la medición; el resultado puede estar incompleto.";
inline constexpr std::string_view kMotivoApertura = "No se pudo completar la medición; el resultado puede estar incompleto.";
// clang-format on

}  // namespace trovak::browser22::textos
