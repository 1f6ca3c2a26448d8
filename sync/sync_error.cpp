/*
 * Turns the kind of a sync failure into the Portuguese sentence shown to the person, through one
 * switch that holds a text for each kind of failure and fills in the HTTP status for one of them.
 */
#include "sync_error.h"

// The result depends on kind, and for ServerError on http_status too; detail is not read, so a
// caller that wants the URL or status line shown has to add it. The switch has no default: a kind
// added to the enum without a case here leaves text as the null string it starts as, and a caller
// could not tell that by its text from the answer for None.
QString sync_error_message(const SyncError& error) {
    QString text;
    switch (error.kind) {
    case SyncErrorKind::None:
        // No failure gives an empty string at once; the other cases set text and break to the
        // shared return at the end.
        return {};
    case SyncErrorKind::NoServer:
        text = QStringLiteral("Servidor não encontrado ou fora do ar. Verifique o endereço e a "
                              "conexão com a rede.");
        break;
    case SyncErrorKind::WrongPassword:
        text = QStringLiteral("Usuário ou senha incorretos.");
        break;
    case SyncErrorKind::Forbidden:
        text = QStringLiteral("O servidor recusou o acesso a este calendário.");
        break;
    case SyncErrorKind::NotFound:
        text = QStringLiteral("O endereço não existe no servidor.");
        break;
    case SyncErrorKind::NotACalendar:
        text = QStringLiteral("O endereço não é um calendário CalDAV.");
        break;
    case SyncErrorKind::CertificateNotTrusted:
        text = QStringLiteral("O certificado do servidor não é confiável; a conexão foi recusada.");
        break;
    case SyncErrorKind::NotHttps:
        text = QStringLiteral("O servidor não usa HTTPS neste endereço; confira o endereço (ou "
                              "use http:// se o servidor só oferece conexão sem criptografia).");
        break;
    case SyncErrorKind::NotCalendarServer:
        text = QStringLiteral("O endereço responde, mas não é um servidor de calendários "
                              "(CalDAV). Confira o endereço.");
        break;
    case SyncErrorKind::InvalidAddress:
        text = QStringLiteral("O endereço é inválido. Confira como foi digitado (por exemplo, "
                              "https://servidor.exemplo/dav/).");
        break;
    case SyncErrorKind::TooSlow:
        text = QStringLiteral("O servidor está demorando demais para responder; a sincronização "
                              "continua na próxima vez.");
        break;
    case SyncErrorKind::PreconditionFailed:
        text = QStringLiteral("Um compromisso foi alterado no servidor durante a sincronização; "
                              "tente de novo.");
        break;
    case SyncErrorKind::InsufficientStorage:
        text = QStringLiteral("O servidor está sem espaço para guardar o compromisso.");
        break;
    case SyncErrorKind::BadXml:
        text = QStringLiteral("O servidor enviou uma resposta inválida (XML malformado).");
        break;
    case SyncErrorKind::BodyTooLarge:
        text = QStringLiteral("O servidor enviou uma resposta grande demais.");
        break;
    case SyncErrorKind::TooManyRedirects:
        text = QStringLiteral("O servidor redirecionou vezes demais.");
        break;
    case SyncErrorKind::InsecureRedirect:
        text = QStringLiteral("O servidor redirecionou para uma conexão sem criptografia; a "
                              "conexão foi recusada.");
        break;
    case SyncErrorKind::WrongContentType:
        text = QStringLiteral("O servidor enviou uma resposta de tipo inesperado.");
        break;
    case SyncErrorKind::InvalidICalendar:
        text = QStringLiteral("O servidor enviou um compromisso em iCalendar inválido.");
        break;
    case SyncErrorKind::ServerError:
        // The status is quoted only when there is one: 503 gives "(HTTP 503)", while 0, the
        // default of http_status, gives the general sentence, so that the person does not read
        // "HTTP 0".
        text = error.http_status > 0 ? QStringLiteral("O servidor respondeu com um erro (HTTP %1).")
                                           .arg(error.http_status)
                                     : QStringLiteral("Erro de comunicação com o servidor.");
        break;
    case SyncErrorKind::Cancelled:
        text = QStringLiteral("Sincronização interrompida.");
        break;
    }
    return text;
}
