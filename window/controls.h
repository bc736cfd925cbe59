#pragma once
// The window and its controls: class, title and geometry, command IDs, every control
// with its position, size, font and style kind, and the small functions that create
// and read controls.

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

#include "platform/ui.h"

namespace quillmora::window {

struct MainWindow;

inline constexpr std::string_view windowClassName = "QuillmoraBetaConsentWindow";
inline constexpr std::string_view windowTitle = "Quillmora Beta 0.7.8 | Marrowbeckton";
inline constexpr int windowX = 75, windowY = 50;
// The outer size is 1180 x 761 with a 24-pixel caption; the procedure paints the client area.
inline constexpr int clientWidth = 1180, clientHeight = 737;

// Button command IDs.
namespace cmd {
inline constexpr int registerComputer = 101;   // "Registrar computador"
inline constexpr int refreshPresence = 102;    // "Atualizar presença"
inline constexpr int copyID = 103;             // "Copiar ID"
inline constexpr int checkServer = 104;        // "Verificar servidor"
inline constexpr int openPortal = 105;         // "Abrir portal"
inline constexpr int about = 106;              // "Sobre Quillmora"
inline constexpr int login = 107;              // "Entrar"
inline constexpr int logout = 108;             // "Sair"
inline constexpr int linkComputer = 109;       // "Vincular computador"
inline constexpr int myDevices = 110;          // "Meus dispositivos"
inline constexpr int validateAccount = 111;    // "Validar conta"
inline constexpr int connect = 112;            // "Conectar"
inline constexpr int checkRequests = 113;      // "Verificar pedidos"
inline constexpr int refreshConnection = 114;  // "Atualizar"
inline constexpr int approve = 115;            // "Aprovar"
inline constexpr int reject = 116;             // "Recusar"
inline constexpr int endSession = 117;         // "Encerrar"
inline constexpr int iceDiagnostic = 118;      // "TURN"
inline constexpr int openScreen = 119;         // "Abrir tela"
inline constexpr int recentConnections = 120;  // "Últimas conexões"
inline constexpr int savePassword = 121;       // "Salvar senha"
inline constexpr int clearPassword = 122;      // "Limpar"
inline constexpr int passwordAccess = 123;     // "Acesso com senha"
inline constexpr int disablePassword = 124;    // "Desativar senha"
inline constexpr int first = 101, last = 124;
}  // namespace cmd

// Edit field IDs.
inline constexpr int emailEditID = 1120;
inline constexpr int accountPasswordEditID = 1121;
inline constexpr int targetIDEditID = 1122;
inline constexpr int targetPasswordEditID = 1123;

// Label style kinds: emphasised labels get dark text, the others muted text.
inline constexpr int styleMuted = 0;
inline constexpr int styleEmphasised = 4;

inline constexpr std::string_view targetPasswordCue = "Senha do destino ou host (16+ caracteres)";

struct Controls {
    platform::ControlHandle idLabel = 0;
    platform::ControlHandle fingerprintLabel = 0;
    platform::ControlHandle registrationLabel = 0;
    platform::ControlHandle targetIDEdit = 0;
    platform::ControlHandle targetPasswordEdit = 0;
    platform::ControlHandle outgoingStatusLabel = 0;
    platform::ControlHandle incomingStatusLabel = 0;
    platform::ControlHandle statusTitleLabel = 0;
    platform::ControlHandle statusBodyLabel = 0;
    platform::ControlHandle emailEdit = 0;
    platform::ControlHandle accountPasswordEdit = 0;
    platform::ControlHandle accountLabel = 0;
    std::map<int, platform::ControlHandle> buttons;  // by command ID

    // 0 when the button does not exist.
    platform::ControlHandle button(int id) const;
};

// A child control with the control font; 0 when it could not be created.
platform::ControlHandle control(MainWindow& w, platform::ControlKind kind, std::string_view text, int x, int y,
                                int width, int height, int id);
// A label with its style kind recorded and, when given, its own font.
platform::ControlHandle staticStyled(MainWindow& w, std::string_view text, int x, int y, int width, int height,
                                     int styleKind, platform::FontHandle font);
platform::ControlHandle editControl(MainWindow& w, int x, int y, int width, int height, int id, bool password);
// An owner-drawn button; drawn by drawButton, so no font is set.
platform::ControlHandle ownButton(MainWindow& w, std::string_view caption, int x, int y, int width, int height,
                                  int id);

// Writes a control's text; nothing for a control that does not exist.
void text(MainWindow& w, platform::ControlHandle control, std::string_view value);
// A field's text, at most `limit` UTF-16 units; empty for a control that does not exist.
std::string readEdit(MainWindow& w, platform::ControlHandle control, std::size_t limit);

// Every control in creation order, then the cue banner of the target password field.
void createControls(MainWindow& w);

}  // namespace quillmora::window
