#include "title/title.h"

#include <string>

#include "graph/drivers.h"
#include "graph/graph.h"
#include "runtime/console_text.h"
#include "runtime/halt.h"
#include "runtime/waits.h"

namespace title {

TitleState Title;

namespace {

constexpr std::size_t kMaxLabel = 255;

// A run that ends while the picture is up (a break during the wait) still
// leaves the display in text mode.
struct CloseGraphOnUnwind {
  ~CloseGraphOnUnwind() {
    if (graph::Graph.started) graph::Calls.CloseGraph();
  }
};

}  // namespace

std::array<DriverToRegister, 5> BuiltInDrivers() {
  return {{{"CGA", graph::CGADriverImage()},
           {"EGA/VGA", graph::EGAVGADriverImage()},
           {"HERC", graph::HERCDriverImage()},
           {"ATT", graph::ATTDriverImage()},
           {"PC3270", graph::PC3270DriverImage()}}};
}

void GraphDriverFailure(std::string_view label) {
  std::string line(label.substr(0, kMaxLabel));
  line += ": ";
  line += graph::Calls.GraphErrorMsg(graph::Calls.GraphResult());
  runtime::WriteLn(line);
  runtime::Halt(1);
}

void DrawTitlePicture() {
  graph::Calls.SetColor(9);
  graph::Calls.SetFillStyle(8, 4);
  graph::Calls.FloodFill(1, 1, graph::Calls.GetMaxColor());
  graph::Calls.SetLineStyle(1, 0, 3);
  graph::Calls.Rectangle(4, 30, 635, 55);
  graph::Calls.SetTextStyle(0, 0, 2);
  graph::Calls.OutTextXY(100, 36, " Quorvane Software Product ");
  graph::Calls.SetTextStyle(0, 0, 12);
  graph::Calls.SetColor(5);
  graph::Calls.Circle(315, 134, 90);
  graph::Calls.FillEllipse(315, 134, 75, 75);
  graph::Calls.FillEllipse(315, 134, 50, 50);
  graph::Calls.FillEllipse(315, 134, 25, 25);
  graph::Calls.FillEllipse(315, 134, 10, 10);
  graph::Calls.SetColor(4);
  graph::Calls.OutTextXY(170, 80, " Q ");
  graph::Calls.SetColor(10);
  graph::Calls.OutTextXY(210, 105, " S ");
  graph::Calls.SetColor(11);
  graph::Calls.SetTextStyle(0, 0, 1);
  graph::Calls.OutTextXY(1, 330, kRightsNotice);
  graph::Calls.OutTextXY(1, 340, kReservationNotice);
  graph::Calls.SetColor(10);
  graph::Calls.OutTextXY(520, 31, "tm");
  graph::Calls.SetColor(6);
  graph::Calls.SetLineStyle(2, 1, 3);
  graph::Calls.Line(348, 205, 633, 55);
  graph::Calls.Line(282, 205, 3, 55);
  graph::Calls.Line(633, 55, 320, 350);
  graph::Calls.Line(3, 55, 320, 350);
}

void ShowTitleScreen() {
  for (const DriverToRegister& driver : Title.drivers) {
    if (graph::Calls.RegisterBGIdriver(driver.image) < 0) {
      GraphDriverFailure(driver.label);
    }
  }
  Title.GraphDriver = 0;
  graph::Calls.InitGraph(Title.GraphDriver, Title.GraphMode, "");
  CloseGraphOnUnwind close_on_unwind;
  Title.GraphError = static_cast<int16_t>(graph::Calls.GraphResult());
  if (Title.GraphError != 0) {
    // The run goes on to the first drawing call, which ends it without
    // graphics.
    runtime::WriteLn("Graphics error:" +
                     graph::Calls.GraphErrorMsg(Title.GraphError));
  }
  DrawTitlePicture();
  // The picture stays up for three seconds; nothing is read meanwhile.
  runtime::Delay(3000);
  graph::Calls.CloseGraph();
}

}  // namespace title
