#include "gui/common/translator.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMetaProperty>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTextEdit>
#include <QWidget>
#include <algorithm>
#include <map>

#include "core/i18n/dictionary.h"
#include "core/i18n/translate_text.h"

namespace {

const QStringList kDefaultSettings = {";Hint;0;", ";Caption;0;"};
constexpr int kFieldLimit = 255;
// Dynamic property of the object that holds translated texts (a widget, or the model behind its items
// and column captions): for each text the translation written there. It goes with the object, so
// nothing has to track objects destroyed between two passes.
const char kWrittenTexts[] = "_kelTranslatorWritten";

bool IsEditBox(const QObject* object) {
    return qobject_cast<const QLineEdit*>(object) || qobject_cast<const QTextEdit*>(object) ||
           qobject_cast<const QPlainTextEdit*>(object);
}

// The names a rule may use for a Qt property: its own and the station's. The text of an edit box is its
// content, never a caption.
QStringList NamesOf(const QObject* object, const QString& qtProperty) {
    if (qtProperty == "text")
        return IsEditBox(object) ? QStringList{"text", "Text"} : QStringList{"text", "Caption", "Text"};
    if (qtProperty == "title" || qtProperty == "windowTitle")
        return {qtProperty, "Caption"};
    if (qtProperty == "toolTip")
        return {qtProperty, "Hint"};
    if (qtProperty == "name" && object->inherits("QAbstractSeries"))
        return {qtProperty, "Title"};
    return {qtProperty};
}

}  // namespace

TKelTranslator::TKelTranslator(QObject* parent) : QObject(parent) {
    setSettings(kDefaultSettings);
}

TKelDictionary* TKelTranslator::Dictionary() const {
    return dictionary_.data();
}

void TKelTranslator::setDictionary(TKelDictionary* dictionary) {
    dictionary_ = dictionary;
    if (dictionary)
        SetCurrentDictionary(dictionary);
}

void TKelTranslator::setSettings(const QStringList& lines) {
    settings_ = lines;
    rules_.clear();
    for (QString line : lines) {
        if (line.trimmed().isEmpty())
            continue;
        if (!line.endsWith(';'))
            line += ';';
        const QStringList fields = line.split(';');
        Rule rule;
        rule.className = fields.value(0).left(kFieldLimit);
        rule.property = fields.value(1).left(kFieldLimit);
        bool ok = false;
        rule.flag = fields.value(2).trimmed().toInt(&ok);
        if (!ok)
            rule.flag = 0;
        rules_.push_back(rule);
    }
}

bool TKelTranslator::Selected(const QString& className, const QString& objectName,
                              const QString& property) const {
    bool selected = false;
    for (const Rule& rule : rules_) {
        const bool namesObject = rule.className == objectName || rule.className == className;
        if (namesObject && rule.property == property && rule.flag == 1)
            return false;
        if ((rule.className.isEmpty() || namesObject) && rule.property == property && rule.flag == 0)
            selected = true;
    }
    return selected;
}

bool TKelTranslator::selectedAny(const QObject* object, const QString& name, const QStringList& names) const {
    const QString className = QString::fromLatin1(object->metaObject()->className());
    // An exclusion under any of the names wins over an inclusion under another.
    bool selected = false;
    for (const QString& property : names) {
        if (property.isEmpty())
            continue;
        for (const Rule& rule : rules_) {
            if ((rule.className == name || rule.className == className) && rule.property == property &&
                rule.flag == 1) {
                return false;
            }
        }
        selected = selected || Selected(className, name, property);
    }
    return selected;
}

QString TKelTranslator::TranslateValue(const QString& text) const {
    TKelDictionary* dictionary = dictionary_.data();
    return dictionary ? dictionary->Translate(text) : text;
}

// A window is translated when it is created and the main window again when it is shown. A translation
// may itself be a native text of the dictionary ("Ligar" as a key of its own), so the second pass must
// know what the first one wrote rather than look it up again.
QString TKelTranslator::translateOwnText(QObject* object, const QString& slot, const QString& text) const {
    QVariantHash written = object->property(kWrittenTexts).toHash();
    if (written.contains(slot) && written.value(slot).toString() == text)
        return text;
    const QString translated = TranslateValue(text);
    if (translated != text) {
        written.insert(slot, translated);
        object->setProperty(kWrittenTexts, written);
    }
    return translated;
}

void TKelTranslator::TranslateForm(QWidget* form) {
    if (!form)
        return;
    translated_.clear();
    TranslateObject(form, form->objectName());
    TranslateComponents(form);
}

void TKelTranslator::TranslateComponents(QObject* owner) {
    translated_.clear();
    for (QObject* child : owner->children()) {
        if (!child->children().isEmpty())
            TranslateComponents(child);
        if (qobject_cast<TKelTranslator*>(child))
            continue;
        TranslateObject(child, child->objectName());
    }
}

void TKelTranslator::TranslateObject(QObject* object, const QString& name) {
    if (!object || translated_.contains(object))
        return;
    translated_.insert(object);

    // String properties in alphabetical order of name.
    const QMetaObject* meta = object->metaObject();
    std::map<QString, QMetaProperty> properties;
    for (int i = 0; i < meta->propertyCount(); ++i) {
        const QMetaProperty p = meta->property(i);
        if (p.metaType().id() == QMetaType::QString && p.isReadable() && p.isWritable()) {
            properties.emplace(QString::fromLatin1(p.name()), p);
        }
    }
    for (const auto& [propertyName, property] : properties) {
        if (!selectedAny(object, name, NamesOf(object, propertyName)))
            continue;
        const QString value = property.read(object).toString();
        if (value.isEmpty())
            continue;
        const QString translated = translateOwnText(object, propertyName, value);
        if (translated != value)
            property.write(object, translated);  // a refused write is ignored
    }

    if (auto* combo = qobject_cast<QComboBox*>(object)) {
        if (selectedAny(object, name, {"Items", "items"})) {
            const int current = combo->currentIndex();
            for (int i = 0; i < combo->count(); ++i)
                combo->setItemText(
                    i, translateOwnText(combo->model(), "items/" + QString::number(i), combo->itemText(i)));
            combo->setCurrentIndex(current);
        }
    } else if (auto* list = qobject_cast<QListWidget*>(object)) {
        if (selectedAny(object, name, {"Items", "items"})) {
            const int current = list->currentRow();
            for (int i = 0; i < list->count(); ++i) {
                list->item(i)->setText(
                    translateOwnText(list->model(), "items/" + QString::number(i), list->item(i)->text()));
            }
            list->setCurrentRow(current);
        }
    } else if (auto* tabs = qobject_cast<QTabBar*>(object)) {
        // A page's caption is its tab's text.
        if (selectedAny(object, name, {"Caption"})) {
            for (int i = 0; i < tabs->count(); ++i)
                tabs->setTabText(i, translateOwnText(tabs, "tabs/" + QString::number(i), tabs->tabText(i)));
        }
    } else if (auto* view = qobject_cast<QAbstractItemView*>(object)) {
        QAbstractItemModel* model = view->model();
        if (model && selectedAny(object, name, {"Columns", "Caption"})) {
            for (int c = 0; c < model->columnCount(); ++c) {
                const QString caption = model->headerData(c, Qt::Horizontal).toString();
                // Marked on the model: its header views show the same captions and are walked too.
                const QString translated = translateOwnText(model, "columns/" + QString::number(c), caption);
                if (translated != caption)
                    model->setHeaderData(c, Qt::Horizontal, translated);
            }
        }
    }
}

QString TranslateString(const TKelTranslator* translator, const QString& text) {
    TKelDictionary* dictionary = translator ? translator->Dictionary() : nullptr;
    return dictionary ? dictionary->Translate(text) : text;
}

TKelTranslator* TranslateDialog(QWidget* form, TKelDictionary* dictionary) {
    auto* translator = new TKelTranslator(form);
    translator->setObjectName("Translator");
    translator->setSettings({";Hint;0;", ";Caption;0;"});
    if (dictionary) {
        translator->setDictionary(dictionary);
        translator->TranslateForm(form);
    }
    return translator;
}
