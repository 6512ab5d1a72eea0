/*
 * Stands in for the program's dialogs in tests. A test queues answers in order with the Answer
 * calls and ExpectExit, which chain by returning *this. Each dialog call the program makes is
 * recorded, then matched by kind with the front of the queue, which it uses up. A missing or
 * mismatched answer fails the test, and the call returns what a dismissed dialog would. RequestsOf
 * and Messages read the recorded requests afterwards.
 */
#include "ScriptedDialogs.h"

#include <gtest/gtest.h>

#include <optional>

namespace lumo::ui::testing {

// Names a kind in failure messages; "?" covers a value outside the enumeration.
const char* KindName(DialogRequest::Kind kind)
{
    switch (kind) {
    case DialogRequest::Message:
        return "message box";
    case DialogRequest::Files:
        return "file dialog";
    case DialogRequest::Colour:
        return "colour dialog";
    case DialogRequest::PageSetup:
        return "page setup dialog";
    case DialogRequest::Print:
        return "print dialog";
    case DialogRequest::PrintPreview:
        return "print preview";
    case DialogRequest::Exit:
        return "exit";
    }
    return "?";
}

ScriptedDialogs& ScriptedDialogs::Script(Answer answer)
{
    m_answers.push_back(std::move(answer));
    return *this;
}

ScriptedDialogs& ScriptedDialogs::AnswerMessage(QMessageBox::StandardButton answer, std::function<void()> during)
{
    return Script({.kind = DialogRequest::Message, .button = answer, .during = std::move(during)});
}

ScriptedDialogs& ScriptedDialogs::AnswerFiles(const QStringList& paths)
{
    return Script({.kind = DialogRequest::Files, .paths = paths});
}

ScriptedDialogs& ScriptedDialogs::AnswerColour(const QColor& colour)
{
    return Script({.kind = DialogRequest::Colour, .colour = colour});
}

ScriptedDialogs& ScriptedDialogs::AnswerPageSetup(bool accept)
{
    return Script({.kind = DialogRequest::PageSetup, .accept = accept});
}

ScriptedDialogs& ScriptedDialogs::AnswerPrint(bool accept)
{
    return Script({.kind = DialogRequest::Print, .accept = accept});
}

ScriptedDialogs& ScriptedDialogs::AnswerPrintPreview(bool accept)
{
    return Script({.kind = DialogRequest::PrintPreview, .accept = accept});
}

ScriptedDialogs& ScriptedDialogs::ExpectExit()
{
    return Script({.kind = DialogRequest::Exit});
}

// Copies of the recorded requests of one kind, in the order they were made.
std::vector<DialogRequest> ScriptedDialogs::RequestsOf(DialogRequest::Kind kind) const
{
    std::vector<DialogRequest> requests;
    for (const DialogRequest& request : m_requests)
        if (request.kind == kind)
            requests.push_back(request);
    return requests;
}

// Each message as "kind: text": a warning box saying "Disk full" gives "warning: Disk full".
QStringList ScriptedDialogs::Messages() const
{
    QStringList messages;
    for (const DialogRequest& request : RequestsOf(DialogRequest::Message)) {
        const QMessageBox::Icon icon = request.message.icon;
        const char* kind = icon == QMessageBox::Warning       ? "warning"
                           : icon == QMessageBox::Critical    ? "critical"
                           : icon == QMessageBox::Question    ? "question"
                           : icon == QMessageBox::Information ? "information"
                                                              : "message";
        messages.append(QStringLiteral("%1: %2").arg(QLatin1String(kind), request.message.text));
    }
    return messages;
}

// The request is recorded before it is matched, so even unexpected ones show in RequestsOf. A
// mismatched answer is not used up: it stays at the front, and later requests are compared with it
// too.
std::optional<ScriptedDialogs::Answer> ScriptedDialogs::Take(DialogRequest request, const QString& description)
{
    const DialogRequest::Kind kind = request.kind;
    m_requests.push_back(std::move(request));
    if (m_answers.empty()) {
        ADD_FAILURE() << "unexpected " << KindName(kind) << ": " << description.toStdString();
        return std::nullopt;
    }
    if (m_answers.front().kind != kind) {
        ADD_FAILURE() << "expected a " << KindName(m_answers.front().kind) << " but got a " << KindName(kind) << ": "
                      << description.toStdString();
        return std::nullopt;
    }
    Answer answer = std::move(m_answers.front());
    m_answers.pop_front();
    return answer;
}

QMessageBox::StandardButton ScriptedDialogs::Message(const MessageRequest& request)
{
    const auto answer = Take({.kind = DialogRequest::Message, .message = request}, request.text);
    if (!answer)
        return request.buttons.testFlag(QMessageBox::Cancel) ? QMessageBox::Cancel : QMessageBox::NoButton;
    // Runs while the box counts as open, before its answer reaches the program.
    if (answer->during)
        answer->during();
    // A button the box does not offer fails the check, but it is still returned.
    EXPECT_TRUE(request.buttons.testFlag(answer->button))
        << "the scripted answer is not a button of the box: " << request.text.toStdString();
    return answer->button;
}

QStringList ScriptedDialogs::ChooseFiles(const FileRequest& request)
{
    const auto answer = Take({.kind = DialogRequest::Files, .file = request}, request.title);
    // An empty list is what a cancelled file dialog gives.
    return answer ? answer->paths : QStringList();
}

QColor ScriptedDialogs::ChooseColour(const ColourRequest& request)
{
    const auto answer = Take({.kind = DialogRequest::Colour, .colour = request}, request.title);
    // An invalid colour stands for a cancelled choice.
    return answer ? answer->colour : QColor();
}

bool ScriptedDialogs::PageSetup(QPrinter& /*printer*/, QWidget* parent)
{
    const auto answer = Take({.kind = DialogRequest::PageSetup, .parent = parent}, QString());
    // With no answer, the dialog counts as rejected.
    return answer && answer->accept;
}

bool ScriptedDialogs::Print(QPrinter& /*printer*/, QWidget* parent)
{
    const auto answer = Take({.kind = DialogRequest::Print, .parent = parent}, QString());
    return answer && answer->accept;
}

bool ScriptedDialogs::PrintPreview(QPrinter& printer, QWidget* parent, const std::function<void(QPrinter*)>& paint)
{
    const auto answer = Take({.kind = DialogRequest::PrintPreview, .parent = parent}, QString());
    // An accepted preview has painted its page once, as the dialog does when it shows.
    if (answer && answer->accept && paint)
        paint(&printer);
    return answer && answer->accept;
}

void ScriptedDialogs::Exit(int code)
{
    // Only records the exit code and checks that an exit was scripted; the call returns to its
    // caller.
    Take({.kind = DialogRequest::Exit, .exitCode = code}, QString("code %1").arg(code));
}

} // namespace lumo::ui::testing
