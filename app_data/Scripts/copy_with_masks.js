// Копирование папки по маскам в подпапку с датой и удаление копий старше заданного числа дней.
// Настройки:
var source = "/home/user/Документы";
var target = "/media/backup/Документы";
var masks = "*.doc;*.odt;*.xls";
var days = 14;

var stamp = qt.core.formatDateTime(new Date(), "yyyy-MM-dd");
var destination = target + "/" + stamp;
engine.writeLn("Копирование " + source + " в " + destination);
var errors = engine.copyDir(source, destination, masks);
if (errors != "") {
    engine.writeLn("Ошибки копирования:");
    engine.writeLn(errors);
}

// Копии названы по дате, поэтому их возраст виден по имени папки.
var now = new Date();
var copies = new QDir(target).entryList("????-??-??", QDir.Dirs);
for (var i = 0; i < copies.length; ++i) {
    var made = qt.core.parseDateTime(copies[i], "yyyy-MM-dd");
    if (isNaN(made.getTime()))
        continue;
    var age = (now.getTime() - made.getTime()) / 86400000;
    if (age > days) {
        var result = engine.clearDir(target + "/" + copies[i], "", "");
        engine.writeLn(result == "" ? "Удалена старая копия " + copies[i] : result);
    }
}
engine.writeLn("Готово");
