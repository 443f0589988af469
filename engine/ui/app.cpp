/*
 * Each build copies the title onto the view root, then puts a Navigator of the home screen and
 * routes under a Theme.
 */
#include "engine/ui/app.h"

#include "engine/ui/view_root.h"

namespace engine::ui {

ViewPtr MaterialApp::build(BuildContext& context) const {
  if (auto* root = detail::elementOf(context).root()) root->title = props.title;
  return make<Theme>({props.theme, make<Navigator>({props.home, props.routes, props.navigatorObservers})});
}

}  // namespace engine::ui
