package probe;

/**
 * Stands for a host component that calls the library's exported
 * registrations: zilodec::register_zilodec_DockEmbeddedController to bind the
 * wake-up methods, and zilodec::register_zilodec_DockBatteryHandler a second
 * time.
 */
final class ControllerBinder {
    private ControllerBinder() {}

    static native int registerDockEmbeddedController();

    static native int registerDockBatteryHandler();
}
