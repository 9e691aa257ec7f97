; The setup program's own texts in the client's six languages (the pages' texts come with NSIS).
; makensis -WX fails the build when one of them is missing in a language.

LangString runtime_missing ${LANG_ENGLISH} "${PRODUCT} needs the Microsoft Edge WebView2 Runtime, which is not installed on this computer.$\r$\n$\r$\nOpen its download page now? Setup continues either way."
LangString runtime_missing ${LANG_GERMAN} "${PRODUCT} benötigt die Microsoft Edge WebView2 Runtime, die auf diesem Computer nicht installiert ist.$\r$\n$\r$\nJetzt ihre Downloadseite öffnen? Die Installation wird in jedem Fall fortgesetzt."
LangString runtime_missing ${LANG_FRENCH} "${PRODUCT} a besoin du Microsoft Edge WebView2 Runtime, qui n’est pas installé sur cet ordinateur.$\r$\n$\r$\nOuvrir sa page de téléchargement maintenant ? L’installation continue dans tous les cas."
LangString runtime_missing ${LANG_SPANISH} "${PRODUCT} necesita Microsoft Edge WebView2 Runtime, que no está instalado en este equipo.$\r$\n$\r$\n¿Abrir ahora su página de descarga? La instalación continúa en cualquier caso."
LangString runtime_missing ${LANG_ITALIAN} "${PRODUCT} richiede Microsoft Edge WebView2 Runtime, che non è installato su questo computer.$\r$\n$\r$\nAprire ora la sua pagina di download? L’installazione prosegue in ogni caso."
LangString runtime_missing ${LANG_RUSSIAN} "Для работы ${PRODUCT} нужна среда Microsoft Edge WebView2 Runtime, которая не установлена на этом компьютере.$\r$\n$\r$\nОткрыть страницу её загрузки сейчас? Установка продолжится в любом случае."

; $0 is the installed version.
LangString newer_installed ${LANG_ENGLISH} "A newer version of ${PRODUCT} ($0) is already installed. This setup program (version ${VERSION}) stops here.$\r$\n$\r$\nTo go back to an older version, uninstall ${PRODUCT} first."
LangString newer_installed ${LANG_GERMAN} "Eine neuere Version von ${PRODUCT} ($0) ist bereits installiert. Dieses Setup-Programm (Version ${VERSION}) wird beendet.$\r$\n$\r$\nUm zu einer älteren Version zurückzukehren, deinstalliere ${PRODUCT} zuerst."
LangString newer_installed ${LANG_FRENCH} "Une version plus récente de ${PRODUCT} ($0) est déjà installée. Ce programme d’installation (version ${VERSION}) s’arrête ici.$\r$\n$\r$\nPour revenir à une version antérieure, désinstallez d’abord ${PRODUCT}."
LangString newer_installed ${LANG_SPANISH} "Ya está instalada una versión más reciente de ${PRODUCT} ($0). Este programa de instalación (versión ${VERSION}) se detiene aquí.$\r$\n$\r$\nPara volver a una versión anterior, desinstala ${PRODUCT} primero."
LangString newer_installed ${LANG_ITALIAN} "Una versione più recente di ${PRODUCT} ($0) è già installata. Questo programma di installazione (versione ${VERSION}) si ferma qui.$\r$\n$\r$\nPer tornare a una versione precedente, disinstalla prima ${PRODUCT}."
LangString newer_installed ${LANG_RUSSIAN} "Уже установлена более новая версия ${PRODUCT} ($0). Эта программа установки (версия ${VERSION}) завершает работу.$\r$\n$\r$\nЧтобы вернуться к более старой версии, сначала удалите ${PRODUCT}."

LangString remove_profile ${LANG_ENGLISH} "Remove my ${PRODUCT} data (sign-in, cookies, settings)"
LangString remove_profile ${LANG_GERMAN} "Meine ${PRODUCT}-Daten entfernen (Anmeldung, Cookies, Einstellungen)"
LangString remove_profile ${LANG_FRENCH} "Supprimer mes données ${PRODUCT} (connexion, cookies, paramètres)"
LangString remove_profile ${LANG_SPANISH} "Eliminar mis datos de ${PRODUCT} (inicio de sesión, cookies, ajustes)"
LangString remove_profile ${LANG_ITALIAN} "Rimuovi i miei dati di ${PRODUCT} (accesso, cookie, impostazioni)"
LangString remove_profile ${LANG_RUSSIAN} "Удалить мои данные ${PRODUCT} (вход, файлы cookie, настройки)"

LangString client_running ${LANG_ENGLISH} "${PRODUCT} is running. Setup closes it to install version ${VERSION}.$\r$\n$\r$\nClose ${PRODUCT} now and continue?"
LangString client_running ${LANG_GERMAN} "${PRODUCT} läuft gerade. Um Version ${VERSION} zu installieren, beendet die Installation das Programm.$\r$\n$\r$\n${PRODUCT} jetzt beenden und fortfahren?"
LangString client_running ${LANG_FRENCH} "${PRODUCT} est en cours d’exécution. L’installation le ferme pour installer la version ${VERSION}.$\r$\n$\r$\nFermer ${PRODUCT} maintenant et continuer ?"
LangString client_running ${LANG_SPANISH} "${PRODUCT} se está ejecutando. La instalación lo cierra para instalar la versión ${VERSION}.$\r$\n$\r$\n¿Cerrar ${PRODUCT} ahora y continuar?"
LangString client_running ${LANG_ITALIAN} "${PRODUCT} è in esecuzione. L’installazione lo chiude per installare la versione ${VERSION}.$\r$\n$\r$\nChiudere ${PRODUCT} ora e continuare?"
LangString client_running ${LANG_RUSSIAN} "${PRODUCT} сейчас запущен. Чтобы установить версию ${VERSION}, программа установки закроет его.$\r$\n$\r$\nЗакрыть ${PRODUCT} сейчас и продолжить?"

LangString client_still_running ${LANG_ENGLISH} "${PRODUCT} did not close, so setup stops here and changes nothing.$\r$\n$\r$\nClose ${PRODUCT} yourself, then run this setup program again."
LangString client_still_running ${LANG_GERMAN} "${PRODUCT} wurde nicht beendet. Die Installation wird deshalb abgebrochen und ändert nichts.$\r$\n$\r$\nBeende ${PRODUCT} selbst und starte dieses Setup-Programm dann erneut."
LangString client_still_running ${LANG_FRENCH} "${PRODUCT} ne s’est pas fermé : l’installation s’arrête ici sans rien modifier.$\r$\n$\r$\nFermez ${PRODUCT} vous-même, puis relancez ce programme d’installation."
LangString client_still_running ${LANG_SPANISH} "${PRODUCT} no se ha cerrado, así que la instalación se detiene aquí sin cambiar nada.$\r$\n$\r$\nCierra ${PRODUCT} tú mismo y vuelve a ejecutar este programa de instalación."
LangString client_still_running ${LANG_ITALIAN} "${PRODUCT} non si è chiuso, quindi l’installazione si ferma qui senza modificare nulla.$\r$\n$\r$\nChiudi ${PRODUCT} manualmente, poi esegui di nuovo questo programma di installazione."
LangString client_still_running ${LANG_RUSSIAN} "${PRODUCT} не закрылся, поэтому установка прекращена без каких-либо изменений.$\r$\n$\r$\nЗакройте ${PRODUCT} сами и снова запустите эту программу установки."
