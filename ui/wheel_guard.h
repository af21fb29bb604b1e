#pragma once

class QObject;

namespace tallivo {

/// Makes the mouse wheel scroll the page, never change a value: a wheel turn over a combo box,
/// a spin box, a slider or a tab bar goes to the scroll area around it instead, focused or not.
/// A page is read by scrolling it, and a choice that changes because the pointer happened to
/// rest on it is a choice the user never made. Installed once on the application; calling it
/// again does nothing.
void installWheelGuard();

/// True when the wheel over `widget` would change a value (the widgets the guard redirects).
bool wheelChangesValue(const QObject* widget);

}  // namespace tallivo
