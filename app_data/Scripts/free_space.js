// Отчёт о свободном месте на дисках с предупреждением, когда его мало.
// Настройки:
var folders = ["/", qt.core.environmentVariable("HOME", "/home")];
var minimumMb = 1024;
var report = engine.getLocation("Temp") + "/rendal_free_space.log";

var stamp = qt.core.formatDateTime(new Date(), "dd.MM.yyyy hh:mm");
for (var i = 0; i < folders.length; ++i) {
    var free = engine.GetDiskFreeSp(folders[i]);
    var line;
    if (free < 0)
        line = "Не удалось узнать свободное место для " + folders[i];
    else
        line = "Свободно на " + folders[i] + ": " + free + " МБ";
    engine.writeLn(line);
    engine.writeToFile(report, stamp + " " + line);
    if (free >= 0 && free < minimumMb)
        engine.showMessage("Мало места на " + folders[i] + ": " + free + " МБ");
}
