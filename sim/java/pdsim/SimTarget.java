package pdsim;

import java.io.File;
import java.io.FileOutputStream;
import java.io.IOException;
import java.io.OutputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.TreeMap;

/**
 * A simulated PIC target behind the MDB command vocabulary, modelled as the
 * shared C++ simulated target does it for the chip that "Device" names:
 * program memory, configuration memory, id locations, an identification area
 * holding the chip's id, data EEPROM and RAM, programming from an Intel HEX file, a program
 * counter that reads 16777215 while the target runs and stops at breakpoints,
 * the chip's number of breakpoints and the tool's power options.
 */
public final class SimTarget {
    static final int RUNNING_PC = 16777215;

    /**
     * A scripted answer: a reply text (null reply: a null object), an exception
     * message, or an object of another class than String.
     */
    static final class Script {
        final String reply;
        final String throwMessage;
        final Object other;

        Script(String reply, String throwMessage) {
            this(reply, throwMessage, null);
        }

        Script(String reply, String throwMessage, Object other) {
            this.reply = reply;
            this.throwMessage = throwMessage;
            this.other = other;
        }
    }

    private static final SimTarget INSTANCE = new SimTarget();

    public static SimTarget instance() {
        return INSTANCE;
    }

    // The spaces of the Read command's memory codes: 0 program, 1 configuration,
    // 2 id locations, 3 data EEPROM, 4 RAM (the device-identification area has
    // none: the library takes the device id from the host's target descriptor).
    private static final int[] READ_SPACES = {SimChip.PROGRAM, SimChip.CONFIG, SimChip.ID_LOCATIONS, SimChip.EEPROM,
                                              SimChip.DATA};
    private static final List<String> ON_TARGET = Arrays.asList(
            "Erase", "Read", "Write", "Break", "DeleteA", "SBP", "Run", "Halt", "stepi", "Reset", "GetPC", "Disconnect");

    // The chip of the last "Device" command (null before it) and its memories, by space.
    private SimChip chip;
    private final byte[][] memories = new byte[6][];
    private final TreeMap<Long, Integer> breakpoints = new TreeMap<>();
    private final List<String> recorded = new ArrayList<>();
    private final List<String> scriptPrefixes = new ArrayList<>();
    private final List<Script> scripts = new ArrayList<>();
    private final List<String> holdPrefixes = new ArrayList<>();
    private final List<String> holdFiles = new ArrayList<>();
    private int capacity;
    private int runPolls;
    private int pollsLeft;
    private boolean running;
    private long pc;
    private String device = "";
    private String tool = "";
    private boolean powerEnabled;
    private String voltage = "";
    private String logPath;

    private SimTarget() {
        reset();
    }

    public synchronized void reset() {
        chip = null;
        breakpoints.clear();
        recorded.clear();
        scriptPrefixes.clear();
        scripts.clear();
        holdPrefixes.clear();
        holdFiles.clear();
        capacity = -1;
        runPolls = 2;
        running = false;
        pc = 0;
        device = "";
        tool = "";
        powerEnabled = false;
        voltage = "";
        logPath = null;
    }

    synchronized String takeRecorded() {
        String all = String.join("\n", recorded);
        recorded.clear();
        return all;
    }

    synchronized void script(String prefix, Script s) {
        scriptPrefixes.add(prefix);
        scripts.add(s);
    }

    synchronized void hold(String prefix, String file) {
        holdPrefixes.add(prefix);
        holdFiles.add(file);
    }

    /** Waits (at most 30 s) until the file exists; the hold is used once. */
    private void awaitRelease(String command) {
        for (int i = 0; i < holdPrefixes.size(); ++i) {
            if (!command.startsWith(holdPrefixes.get(i))) continue;
            java.io.File f = new java.io.File(holdFiles.get(i));
            holdPrefixes.remove(i);
            holdFiles.remove(i);
            long end = System.currentTimeMillis() + 30000;
            while (!f.exists() && System.currentTimeMillis() < end) {
                try {
                    Thread.sleep(5);
                } catch (InterruptedException e) {
                    Thread.currentThread().interrupt();
                    return;
                }
            }
            return;
        }
    }

    synchronized void setBreakpointCapacity(int c) {
        capacity = c;
    }

    synchronized void setRunPolls(int polls) {
        runPolls = polls;
    }

    public synchronized Object call(String command) {
        recorded.add(command);
        awaitRelease(command);
        for (int i = scripts.size() - 1; i >= 0; --i) {
            if (command.startsWith(scriptPrefixes.get(i))) {
                Script s = scripts.get(i);
                if (s.throwMessage != null) {
                    log("MDB> " + command + " -> exception " + s.throwMessage);
                    throw new IllegalStateException(s.throwMessage);
                }
                if (s.other != null) {
                    log("MDB> " + command + " -> object " + s.other);
                    return s.other;
                }
                log("MDB> " + command + " -> " + s.reply);
                return s.reply;
            }
        }
        String reply = execute(command);
        log("MDB> " + command + " -> " + reply);
        return reply;
    }

    private String execute(String command) {
        String[] w = command.trim().split(" +");
        try {
            switch (w[0]) {
                case "log":
                    logPath = unquote(command.substring(4).trim());
                    return "true ";
                case "Device":
                    return selectDevice(command.substring(7));
                case "Hwtool":
                    if (device.isEmpty()) return "false No device selected";
                    tool = w[1];
                    return "true ";
                case "set":
                    if (w.length == 3 && w[1].equals("poweroptions.powerenable")) {
                        powerEnabled = Boolean.parseBoolean(w[2]);
                        return "true ";
                    }
                    if (w.length == 3 && w[1].equals("voltagevalue")) {
                        if (!powerEnabled) return "false Power is not enabled";
                        // Read as MDB reads a number, whatever the locale: "3,3" is none.
                        if (!w[2].matches("[+-]?(\\d+\\.?\\d*|\\.\\d+)")) return "false Invalid voltage value: " + w[2];
                        voltage = w[2];
                        return "true ";
                    }
                    return "false Unknown option " + command.substring(4);
                case "Program":
                    return program(unquote(command.substring(8).trim()));
                default:
                    break;
            }
            if (!ON_TARGET.contains(w[0])) return "false Unknown command: " + command;
            // Every command below works on the selected chip through the
            // selected tool: none before "Hwtool", and none after
            // "Disconnect" released it.
            if (chip == null) return "false No device selected";
            if (tool.isEmpty()) return "false No tool selected";
            switch (w[0]) {
                case "Erase":
                    if (running) return "false Target is running";
                    erase();
                    return kept();
                case "Read": {
                    if (w.length < 4) throw new IllegalArgumentException(command);
                    long code = Long.parseLong(w[3]);
                    if (code < 0 || code > 4) throw new IllegalArgumentException(command);
                    return read(Long.parseLong(w[1]), Long.parseLong(w[2]), READ_SPACES[(int) code]);
                }
                case "Write":
                    return write(w[1], Long.parseLong(w[2]), Long.parseLong(w[3]));
                case "Break":
                    return setBreakpoint(Long.parseLong(w[1].substring(1)));
                case "DeleteA": {
                    long address = Long.parseLong(w[1]);
                    return breakpoints.remove(address) != null ? "true " : "false No breakpoint at " + address;
                }
                case "SBP":
                    return "true " + capacity();
                case "Run":
                    running = true;
                    pollsLeft = runPolls;
                    return "true ";
                case "Halt":
                    running = false;
                    return "true ";
                case "stepi":
                    if (running) return "false Target is running";
                    pc += chip.stepSize;
                    return "true ";
                case "Reset":
                    running = false;
                    pc = 0;
                    return "true ";
                case "GetPC":
                    return "true " + programCounter();
                default:  // Disconnect: the tool is released
                    running = false;
                    tool = "";
                    return "true ";
            }
        } catch (RuntimeException e) {
            return "false Bad command: " + command;
        }
    }

    private String selectDevice(String name) {
        // A chip the table does not know is refused, as the tool refuses a
        // name its device database lacks; the selection stays as it was.
        SimChip c = SimChip.find(name.trim());
        if (c == null) return "false Unknown device " + name.trim();
        device = name;
        chip = c;
        running = false;
        pc = 0;
        breakpoints.clear();
        for (int i = 0; i < memories.length; ++i) memories[i] = filled(c.size[i], 0xFF);
        Arrays.fill(memories[SimChip.DATA], (byte) 0);
        Arrays.fill(memories[SimChip.DEVICE_ID], (byte) 0);
        if (memories[SimChip.DEVICE_ID].length >= 2) {
            memories[SimChip.DEVICE_ID][0] = (byte) c.deviceId;
            memories[SimChip.DEVICE_ID][1] = (byte) (c.deviceId >> 8);
        }
        // The chip's non-volatile memories as a session left them, when they persist.
        SimChipImage.load(c, memories);
        return "true ";
    }

    private void erase() {
        for (int space : new int[] {SimChip.PROGRAM, SimChip.EEPROM, SimChip.CONFIG, SimChip.ID_LOCATIONS})
            Arrays.fill(memories[space], (byte) 0xFF);
    }

    /** Breakpoints offered: as set, or the chip's count; never more than the chip has. */
    private int capacity() {
        return capacity >= 0 ? capacity : chip.breakpointCount;
    }

    /**
     * The run is seen through GetPC: the set number of polls answer "running";
     * then the target is at the next breakpoint above the PC (wrapping round
     * to the lowest). With no breakpoint a run never ends by itself.
     */
    private long programCounter() {
        if (!running) return pc;
        if (breakpoints.isEmpty() || pollsLeft-- > 0) return RUNNING_PC;
        Long next = breakpoints.ceilingKey(pc + 1);
        pc = next != null ? next : breakpoints.firstKey();
        running = false;
        return pc;
    }

    private String setBreakpoint(long address) {
        Integer existing = breakpoints.get(address);
        if (existing == null) {
            if (address < 0 || address > 0xFFFFFFFFL) throw new IllegalArgumentException("address");
            if (breakpoints.size() >= Math.min(capacity(), chip.breakpointCount)) return "true -2";
            int number = 1;
            while (breakpoints.containsValue(number)) ++number;
            breakpoints.put(address, number);
            existing = number;
        }
        return "true Breakpoint " + existing + " at 0x" + Long.toHexString(address);
    }

    /**
     * The byte offset in the space of a device address, or -1 when the bytes
     * lie outside it. An address below the space's start counts from the start.
     */
    private long offset(int space, long address, long count) {
        long start = chip.start[space];
        if (address < 0 || count < 0 || address > 0xFFFFFFFFL) return -1;
        if (address < start) address += start;
        long offset = (address - start) * chip.bytesPerAddress(space);
        return offset + count <= chip.size[space] ? offset : -1;
    }

    private String read(long address, long count, int space) {
        long at = offset(space, address, count);
        if (at < 0) return "false Address out of range";
        StringBuilder sb = new StringBuilder("true");
        for (int i = 0; i < count; ++i) sb.append(' ').append(memories[space][(int) at + i] & 0xFF);
        return sb.toString();
    }

    private String write(String flag, long address, long value) {
        int space;
        switch (flag) {
            case "/p": space = SimChip.PROGRAM; break;
            case "/e": space = SimChip.EEPROM; break;
            case "/r": space = SimChip.DATA; break;
            default: return "false Unknown memory " + flag;
        }
        if (running) return "false Target is running";
        // The value's bytes, most significant first, as few as it needs.
        long v = value & 0xFFFFFFFFL;
        int n = v > 0xFFFFFF ? 4 : v > 0xFFFF ? 3 : v > 0xFF ? 2 : 1;
        long at = offset(space, address, n);
        if (at < 0) return "false Address out of range";
        for (int i = 0; i < n; ++i) memories[space][(int) at + i] = (byte) (v >>> (8 * (n - 1 - i)));
        return space == SimChip.DATA ? "true " : kept();
    }

    /** Thrown for a HEX file the tool refuses, with the reply's text. */
    private static final class HexFault extends Exception {
        private static final long serialVersionUID = 1L;

        HexFault(String reply) {
            super(reply);
        }
    }

    /** An Intel HEX file's bytes by hex-file address: records 00, 01, 02, 04; 03 and 05 ignored. */
    private static TreeMap<Long, Byte> parseHex(List<String> lines) throws HexFault {
        TreeMap<Long, Byte> image = new TreeMap<>();
        long base = 0;
        int number = 0;
        for (String line : lines) {
            ++number;
            line = line.replaceAll("[ \t\r]+$", "");
            if (line.isEmpty()) continue;
            String bad = "false Bad record in line " + number;
            if (line.charAt(0) != ':' || line.length() % 2 != 1 || line.length() < 11) throw new HexFault(bad);
            int[] b = new int[(line.length() - 1) / 2];
            for (int i = 0; i < b.length; ++i) {
                int hi = Character.digit(line.charAt(1 + 2 * i), 16), lo = Character.digit(line.charAt(2 + 2 * i), 16);
                if (hi < 0 || lo < 0) throw new HexFault(bad);
                b[i] = hi << 4 | lo;
            }
            int count = b[0];
            if (b.length != count + 5) throw new HexFault(bad);
            int sum = 0;
            for (int x : b) sum += x;
            if ((sum & 0xFF) != 0) throw new HexFault("false Bad checksum in line " + number);
            int offset = b[1] << 8 | b[2];
            switch (b[3]) {
                case 0x00:
                    for (int i = 0; i < count; ++i) image.put(base + ((offset + i) & 0xFFFF), (byte) b[4 + i]);
                    break;
                case 0x01:
                    return image;
                case 0x02:
                case 0x04:
                    if (count != 2) throw new HexFault(bad);
                    base = ((long) (b[4] << 8 | b[5])) << (b[3] == 0x02 ? 4 : 16);
                    break;
                case 0x03:
                case 0x05:
                    if (count != 4) throw new HexFault(bad);
                    break;
                default:
                    throw new HexFault(bad);
            }
        }
        throw new HexFault("false No end record");
    }

    /** Erases the chip and programs it from an Intel HEX file, as the tool does. */
    private String program(String fileName) {
        if (tool.isEmpty()) return "false No tool selected";
        if (running) return "false Target is running";
        List<String> lines;
        try {
            lines = Arrays.asList(new String(Files.readAllBytes(new File(localPath(fileName)).toPath()),
                    StandardCharsets.ISO_8859_1).split("\n", -1));
        } catch (IOException e) {
            return "false Cannot open " + fileName;
        }
        TreeMap<Long, Byte> image;
        try {
            image = parseHex(lines);
        } catch (HexFault f) {
            return f.getMessage();
        }
        erase();
        // Where each byte goes; none is written when one lies outside program
        // memory, EEPROM, configuration and id locations. The second byte of each word of a
        // word-wide EEPROM holds nothing on the chip and is not stored.
        List<int[]> places = new ArrayList<>();
        for (Long address : image.keySet()) {
            int found = -1;
            long at = 0;
            boolean filler = false;
            for (int space : new int[] {SimChip.PROGRAM, SimChip.EEPROM, SimChip.CONFIG, SimChip.ID_LOCATIONS,
                                        SimChip.DEVICE_ID}) {
                long start = chip.hexStart(space);
                int width = chip.hexBytesPerByte(space);
                if (address >= start && address - start < (long) chip.size[space] * width) {
                    found = space;
                    at = (address - start) / width;
                    filler = (address - start) % width != 0;
                    break;
                }
            }
            if (found < 0 || found == SimChip.DEVICE_ID) {
                String kept = kept();
                return kept.startsWith("false") ? kept : "false Address out of range";
            }
            places.add(filler ? null : new int[] {found, (int) at});
        }
        int i = 0;
        for (Byte value : image.values()) {
            int[] place = places.get(i++);
            if (place != null) memories[place[0]][place[1]] = value;
        }
        return kept();
    }

    /** Writes the chip's image after a change to its non-volatile memories; the reply. */
    private String kept() {
        return SimChipImage.save(chip, memories) ? "true " : "false Cannot keep the chip's memories";
    }

    private void log(String line) {
        if (logPath == null) return;
        try (OutputStream out = new FileOutputStream(localPath(logPath), true)) {
            out.write((line + "\r\n").getBytes(StandardCharsets.ISO_8859_1));
        } catch (IOException e) {
            // The log is best effort, as MPLAB X's own.
        }
    }

    private static String unquote(String s) {
        return s.length() >= 2 && s.startsWith("\"") && s.endsWith("\"") ? s.substring(1, s.length() - 1) : s;
    }

    /** The library sends Windows paths; on other systems they name the same files with "/". */
    private static String localPath(String windowsPath) {
        return File.separatorChar == '\\' ? windowsPath : windowsPath.replace('\\', '/');
    }

    private static byte[] filled(int size, int value) {
        byte[] b = new byte[size];
        Arrays.fill(b, (byte) value);
        return b;
    }

    public synchronized String device() {
        return device;
    }

    public synchronized String voltage() {
        return voltage;
    }
}
