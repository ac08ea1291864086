package probe;

/**
 * Stands for the host component that binds the wake-up methods: its native
 * side calls zilodec::register_zilodec_DockEmbeddedController.
 */
final class ControllerBinder {
    private ControllerBinder() {}

    static native int registerDockEmbeddedController();
}
