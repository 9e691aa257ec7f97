/*
 * Builds the prompt's sentence and button labels from one constant table: the language picks the
 * row, the numeric value of the ask picks the sentence, and the host is then written in. Sentences
 * and PermissionAsk are tied together by order alone, so adding or moving an ask means the same
 * change in each row.
 */
#include "desktop/permissions/texts.hpp"

#include <array>

namespace desktop {

namespace {

struct Texts {
  std::string_view language;
  // One sentence per ask, in the order of PermissionAsk; "{host}" stands for the host name.
  std::array<std::string_view, 5> messages;
  std::string_view allow, block;
};

// English stands first because the lookup falls back to row 0. A row or sentence left out would
// still compile and leave empty text in its place.
constexpr std::array<Texts, 6> texts{{
    {"en",
     {"{host} wants to show notifications.", "{host} wants to use your microphone.",
      "{host} wants to use your camera.", "{host} wants to use your microphone and camera.",
      "{host} wants to share your screen."},
     "Allow", "Block"},
    {"de",
     {"{host} möchte dir Benachrichtigungen anzeigen.", "{host} möchte dein Mikrofon verwenden.",
      "{host} möchte deine Kamera verwenden.", "{host} möchte dein Mikrofon und deine Kamera verwenden.",
      "{host} möchte deinen Bildschirm teilen."},
     "Erlauben", "Blockieren"},
    {"fr",
     {"{host} souhaite afficher des notifications.", "{host} souhaite utiliser votre micro.",
      "{host} souhaite utiliser votre caméra.", "{host} souhaite utiliser votre micro et votre caméra.",
      "{host} souhaite partager votre écran."},
     "Autoriser", "Bloquer"},
    {"es",
     {"{host} quiere mostrar notificaciones.", "{host} quiere usar tu micrófono.", "{host} quiere usar tu cámara.",
      "{host} quiere usar tu micrófono y tu cámara.", "{host} quiere compartir tu pantalla."},
     "Permitir", "Bloquear"},
    {"it",
     {"{host} vuole mostrare notifiche.", "{host} vuole usare il microfono.", "{host} vuole usare la fotocamera.",
      "{host} vuole usare il microfono e la fotocamera.", "{host} vuole condividere lo schermo."},
     "Consenti", "Blocca"},
    {"ru",
     {"{host} запрашивает разрешение показывать уведомления.", "{host} запрашивает доступ к микрофону.",
      "{host} запрашивает доступ к камере.", "{host} запрашивает доступ к микрофону и камере.",
      "{host} запрашивает доступ к демонстрации экрана."},
     "Разрешить", "Блокировать"},
}};

} // namespace

PermissionPromptTexts permission_prompt_texts(std::string_view language, std::string_view host, PermissionAsk ask) {
  // The code has to match exactly, so "de" finds German but "de-AT" stays with English.
  const Texts* chosen = &texts[0];
  for (const auto& entry : texts)
    if (entry.language == language) chosen = &entry;
  // For example, microphone_and_camera has the value 3 and takes the fourth sentence.
  std::string message(chosen->messages[static_cast<std::size_t>(ask)]);
  constexpr std::string_view placeholder = "{host}";
  // One replacement is enough, as each sentence holds the placeholder once; the inserted host is
  // not searched again.
  if (const auto at = message.find(placeholder); at != std::string::npos) message.replace(at, placeholder.size(), host);
  return {message, std::string(chosen->allow), std::string(chosen->block)};
}

} // namespace desktop
