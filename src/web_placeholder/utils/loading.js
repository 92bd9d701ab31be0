// Stand-in loading page: rotates a few start-up texts and shows the shell's version.
(function () {
  var texts = ["Инициализирую сервисы", "Проверяю подключения", "Подключаюсь к базе данных",
               "Загружаю модули", "Настраиваю компоненты"];
  var el = document.getElementById("loadingText");
  var last = -1;
  function change() {
    var i;
    do { i = Math.floor(Math.random() * texts.length); } while (i === last);
    last = i;
    el.style.opacity = 0;
    setTimeout(function () { el.textContent = texts[i]; el.style.opacity = 1; }, 250);
  }
  change();
  setInterval(change, 5000);
  if (window.__VORN_SHELL__) {
    window.__VORN_SHELL__.invoke("get_app_version").then(function (v) {
      document.getElementById("versionInfo").textContent = "v" + v;
    }, function (e) { console.error("Ошибка при получении версии:", e); });
  }
})();
