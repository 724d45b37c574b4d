// A recording opened through the wrapper's imager file, with the statistics both
// examples print.
using System;

namespace FrameExport {
  public sealed class FrameStats {
    public double Min, Max, Mean;
  }

  public sealed class Recording : IDisposable {
    private readonly Tqa.ImagerFile file_;
    public Recording(string path) { file_ = Tqa.ImagerFile.Open(path); }
    public uint FrameCount => file_.NumFrames;
    public FrameStats FrameStatistics(uint frame) {
      var roi = file_.FrameStatistics(frame);
      return new FrameStats { Min = roi.MinValue, Max = roi.MaxValue, Mean = roi.Mean };
    }
    public bool ExportTo(string path) => file_.Extract(path);
    public void Dispose() => file_.Dispose();
  }
}
