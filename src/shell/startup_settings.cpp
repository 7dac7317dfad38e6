/*
 * Builds the start-up settings by reading each value from the process-wide settings store under
 * its "ini." key. Every field is assigned from the store, so the result holds whatever the store
 * returns, not the struct's initial values.
 */
#include "shell/startup_settings.h"

#include "foundation/dynamic_variables.h"

CStartupSettings CStartupSettings::fromStore() {
  const CDynamicVariables* store = CDynamicVariables::getInstance();
  CStartupSettings settings;
  settings.width = store->getInt("ini.Width");
  settings.height = store->getInt("ini.Height");
  settings.frameless = store->getBool("ini.Frameless");
  settings.resizable = store->getBool("ini.Resizable");
  settings.fixedAspectRatio = store->getBool("ini.FixedAspectRatio");
  settings.screenSaver = store->getBool("ini.ScreenSaver");
  settings.screenSaverTitle = store->getString("ini.ScreenSaverTitle");
  settings.savePath = store->getString("ini.SavePath");
  settings.savePathCsidl = store->getInt("ini.SavePathCSIDL");
  settings.boot = store->getString("ini.Boot");
  settings.charset = store->getString("ini.Charset");
  return settings;
}
