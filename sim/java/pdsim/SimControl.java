package pdsim;

import java.lang.ref.WeakReference;
import java.util.ArrayList;
import java.util.List;

/**
 * What a test uses to steer the simulator and to read back what it received.
 * Called through JNI by the test programs; every method is static.
 */
public final class SimControl {
    /** Every HostGate made, held weakly: what the driver lets go of can be collected. */
    private static final List<WeakReference<Object>> gates = new ArrayList<>();

    private SimControl() {
    }

    /** Called by each HostGate as it is made. */
    public static synchronized void gateMade(Object gate) {
        gates.add(new WeakReference<>(gate));
    }

    /**
     * How many of the HostGate objects made so far are still reachable after
     * garbage collection, in decimal.
     */
    public static synchronized String reachableGates() {
        int reachable = 0;
        for (int attempt = 0; attempt < 5; ++attempt) {
            System.gc();
            reachable = 0;
            for (WeakReference<Object> gate : gates) {
                if (gate.get() != null) {
                    ++reachable;
                }
            }
            if (reachable == 0) {
                break;
            }
        }
        return Integer.toString(reachable);
    }

    /** Back to a fresh target: memories erased, no breakpoints, no scripts, nothing recorded. */
    public static void reset() {
        SimTarget.instance().reset();
    }

    /** Every command received since the last call, one per line, and forgets them. */
    public static String takeRecorded() {
        return SimTarget.instance().takeRecorded();
    }

    /** Commands beginning with the prefix are answered with this reply (null: a null object). */
    public static void scriptReply(String commandPrefix, String reply) {
        SimTarget.instance().script(commandPrefix, new SimTarget.Script(reply, null));
    }

    /** Commands beginning with the prefix are answered with an Integer, not a text. */
    public static void scriptNonTextReply(String commandPrefix) {
        SimTarget.instance().script(commandPrefix, new SimTarget.Script(null, null, Integer.valueOf(42)));
    }

    /** Commands beginning with the prefix throw an IllegalStateException with this message. */
    public static void scriptThrow(String commandPrefix, String message) {
        SimTarget.instance().script(commandPrefix, new SimTarget.Script(null, message));
    }

    /**
     * The next command beginning with the prefix is answered only once the
     * file exists (at most 30 s later): a test holds the tool in one state
     * until it has seen what it waits for.
     */
    public static void holdUntilFile(String commandPrefix, String path) {
        SimTarget.instance().hold(commandPrefix, path);
    }

    public static void setBreakpointCapacity(int capacity) {
        SimTarget.instance().setBreakpointCapacity(capacity);
    }

    /** How many program-counter reads report "running" before the target stops at a breakpoint. */
    public static void setRunPolls(int polls) {
        SimTarget.instance().setRunPolls(polls);
    }
}
