package com.microchip.mplab.mdb.debugcommands;

import pdsim.SimControl;
import pdsim.SimTarget;

/**
 * Stand-in for MPLAB X's MDB command gate: takes one MDB command text and
 * answers the reply text ("true " / "false " followed by values), carried out
 * on a simulated PIC target.
 */
public final class HostGate {
    private final SimTarget target;

    public HostGate() {
        target = SimTarget.instance();
        SimControl.gateMade(this);
    }

    public Object CallCommand(String command) {
        return target.call(command);
    }
}
