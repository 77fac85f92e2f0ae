// The cam-and-rocker assembly that the 22 frames of the animation show.
//
// One scene for every frame: the frame number picks the roller positions,
// which parts are taken away and the camera. Render one frame with
//   povray +Iassembly.pov +W400 +H500 Declare=Frame=N
// (tools/render_frames.sh renders the whole set).
//
// Axes: x runs along the rocker (left to right in the side view), y is up,
// z runs along the camshaft, away from the side-view camera.
//
// Colours are plain hues (pure red, blue, yellow ...) so that shading only
// changes their brightness; the frame encoder then finds them on the
// palette's ramps instead of scattering them over the colour cube.

#version 3.7;

#ifndef (Frame) #declare Frame = 0; #end

// A working gamma between linear and display gamma: the shading keeps its
// darker bands (at 1.0 the output curve lifts everything towards the top of
// each ramp) while pale colours stay pale.
global_settings { assumed_gamma 1.6 max_trace_level 5 }
background { rgb 0 }

// ---------------------------------------------------------------------------
// State per frame
// ---------------------------------------------------------------------------

// Outer rollers: 0 = out, 1 = in.
#declare LeftIn  = 0;
#declare RightIn = 0;
#switch (Frame)
  #case (1) #case (6)         #declare LeftIn = 1; #break
  #case (2) #case (7)         #declare LeftIn = 1; #declare RightIn = 1; #break
  #case (3) #case (8)         #declare RightIn = 1; #break
#end

// Parts taken away, one after another, from frame 9 on.
#declare Gone = 0;
#if (Frame >= 9 & Frame <= 19) #declare Gone = min(Frame, 17) - 8; #end
#declare ShowLeftRing     = (Gone < 1);
#declare ShowLeftNeedles  = (Gone < 2);
#declare ShowLeftPin      = (Gone < 3);
#declare ShowLeftBlock    = (Gone < 4);
#declare ShowRightBlock   = (Gone < 5);
#declare ShowRightRing    = (Gone < 6);
#declare ShowRightNeedles = (Gone < 7);
#declare ShowRightPin     = (Gone < 8);
#declare ShowRockerBody   = (Gone < 8);
#declare ShowCentreNeedles = (Gone < 9);

// ---------------------------------------------------------------------------
// Materials
// ---------------------------------------------------------------------------

// Ambient plus key plus fill stays just under full brightness, so lit faces
// are not clipped flat and curved surfaces fall through the ramp's levels.
// The highlight is metallic, tinted by the surface's own colour: a white one
// would leave the ramp for pale cube colours. None in the side view, whose
// light is close to the view axis and would whiten the flat faces.
#declare Fill = 0.4;   // strength of the shadowless fill light
#declare Fin = finish { ambient 0.12 diffuse 0.8 phong (Frame <= 4 ? 0 : 0.35) phong_size 40 metallic }
#declare MRed       = texture { pigment { rgb <1, 0, 0>       } finish { Fin } }
#declare MBlue      = texture { pigment { rgb <0, 0, 1>       } finish { Fin } }
#declare MYellow    = texture { pigment { rgb <1, 1, 0>       } finish { Fin } }
#declare MGreen     = texture { pigment { rgb <0, 1, 0>       } finish { Fin } }
#declare MCyan      = texture { pigment { rgb <0, 1, 1>       } finish { Fin } }
#declare MPaleGreen = texture { pigment { rgb <0.4, 1, 0.4>   } finish { Fin } }
#declare MPink      = texture { pigment { rgb <1, 0.4, 0.8>   } finish { Fin } }
#declare MOrange    = texture { pigment { rgb <1, 0.5, 0>     } finish { Fin } }
#declare MSteel     = texture { pigment { rgb <0.8, 0.8, 0.8> } finish { Fin } }

// ---------------------------------------------------------------------------
// Dimensions
// ---------------------------------------------------------------------------

#declare RollerY   = 5.1;    // axis height of all rollers
#declare RingR     = 0.85;   // outer radius of a roller's ring
#declare RingIn    = 0.62;   // inner radius of the ring
#declare PinR      = 0.38;
#declare NeedleR   = 0.1;
#declare NeedleAt  = 0.5;    // radius of the ring of needle axes
#declare Needles   = 12;
#declare FrontZ    = -2.2;   // front face of the rollers
#declare RollerW   = 0.6;    // roller width along z

#declare OuterOut  = 3.0;    // |x| of an outer roller when out
#declare OuterIn   = 1.8;    // |x| when slid in beside the centre roller
#declare LeftX  = -(OuterOut + (OuterIn - OuterOut) * LeftIn);
#declare RightX =  (OuterOut + (OuterIn - OuterOut) * RightIn);

#declare CamY = 8.9;         // camshaft axis height
#declare EndX = 4.2;         // |x| of the ball and the stem under the rocker's ends

// ---------------------------------------------------------------------------
// Parts
// ---------------------------------------------------------------------------

// A roller on its pin at (X, RollerY), front face at z = Z0.
#macro Roller(X, Z0, WithRing, WithNeedles, WithPin)
  union {
    #if (WithRing)
      difference {
        cylinder { <0, 0, Z0>, <0, 0, Z0 + RollerW>, RingR }
        cylinder { <0, 0, Z0 - 0.1>, <0, 0, Z0 + RollerW + 0.1>, RingIn }
        texture { MBlue }
      }
    #end
    #if (WithNeedles)
      #local I = 0;
      #while (I < Needles)
        #local A = 360 * I / Needles;
        cylinder { <0, 0, Z0 + 0.03>, <0, 0, Z0 + RollerW - 0.03>, NeedleR
          translate <NeedleAt, 0, 0> rotate z * A texture { MRed } }
        #local I = I + 1;
      #end
    #end
    #if (WithPin)
      cylinder { <0, 0, Z0 - 0.12>, <0, 0, -0.2>, PinR texture { MSteel } }
    #end
    translate <X, RollerY, 0>
  }
#end

// Cam lobe profile: base circle Base with a nose of height Lift pointing down.
#macro Lobe(Base, Lift, Z0, Z1, Tex)
  prism {
    linear_sweep linear_spline -Z1, -Z0, 73,
    #local I = 0;
    #while (I <= 72)
      #local A = radians(5 * I);
      #local C = cos(A);
      #local R = Base + Lift * pow(max(0, C), 3);
      <R * sin(A), -R * C>
      #local I = I + 1;
    #end
    rotate x * -90        // sweep from y to z (-y becomes z), nose down
    texture { Tex }
  }
#end

// The camshaft: short red shaft with three red lobes, their noses an eighth of a turn apart.
#macro CamShaft()
  union {
    cylinder { <0, 0, -2.9>, <0, 0, 3.8>, 0.55 }
    Lobe(1.75, 0.6, -1.3, -0.7, MRed)
    object { Lobe(1.75, 0.6,  0.6,  1.2, MRed) rotate z * 45 }
    object { Lobe(1.75, 0.6,  2.5,  3.1, MRed) rotate z * -45 }
    texture { MRed }
  }
#end

// The blue lobe that drives the centre roller, pressed on the shaft's front.
#declare BlueLobe = Lobe(1.05, 2.95 - 1.05, -2.35, -1.45, MBlue)

// A sliding block that carries an outer roller; its bore takes the pin.
#declare BlockW = 2.1;
#declare BlockY0 = 4.32;
#declare BlockY1 = 6.5;
#macro Block(X, Slot, Tex)
  difference {
    box { <-BlockW / 2, BlockY0, -1.6>, <BlockW / 2, BlockY1, -0.35> }
    cylinder { <0, RollerY, -2>, <0, RollerY, 0>, PinR + 0.04 }
    #if (Slot)
      box { <-0.8, 6.0, -2>, <0.8, 6.22, 0> }
    #end
    texture { Tex }
    translate x * X
  }
#end

// Rocker: the yellow outer body hides the slimmer inner arm and its pink
// socket and pad until the body is taken away.
#declare SlabY0 = 2.98;
#declare SlabY1 = 4.3;
#declare RockerBody = union {
  box { <-EndX - 0.2, SlabY0, -2.4>, <EndX + 0.2, SlabY1, 1.6> }
  cylinder { <-EndX - 0.2, (SlabY0 + SlabY1) / 2, -2.4>, <-EndX - 0.2, (SlabY0 + SlabY1) / 2, 1.6>, (SlabY1 - SlabY0) / 2 }
  cylinder { < EndX + 0.2, (SlabY0 + SlabY1) / 2, -2.4>, < EndX + 0.2, (SlabY0 + SlabY1) / 2, 1.6>, (SlabY1 - SlabY0) / 2 }
  // back wall the rollers run against
  box { <-3.6, SlabY1 - 0.01, 0.6>, <3.6, 5.7, 1.6> }
  texture { MYellow }
}
#declare BallY = 2.52;
#declare BallR = 0.58;
#declare InnerArm = union {
  box { <-EndX, 3.3, -1.5>, <EndX, 4.0, 0.4> }
  cylinder { <-EndX, 3.65, -1.5>, <-EndX, 3.65, 0.4>, 0.35 }
  cylinder { < EndX, 3.65, -1.5>, < EndX, 3.65, 0.4>, 0.35 }
  texture { MOrange }
}
#declare Socket = difference {
  cylinder { <-EndX, 2.99, -0.55>, <-EndX, 3.32, -0.55>, 0.46 }
  sphere { <-EndX, BallY, -0.55>, BallR + 0.01 }
  texture { MPink }
}
#declare Pad = cylinder { <EndX, 2.99, -0.55>, <EndX, 3.32, -0.55>, 0.46 texture { MPink } }

#declare PostAndBall = union {
  cylinder { <-EndX, -3, -0.55>, <-EndX, BallY - 0.2, -0.55>, 0.32 texture { MRed } }
  cylinder { <-EndX, 1.2, -0.55>, <-EndX, 1.45, -0.55>, 0.55 texture { MRed } }
  sphere { <-EndX, BallY, -0.55>, BallR texture { MGreen } }
}
#declare Stem = union {
  cylinder { <EndX, -3, -0.55>, <EndX, 3.0, -0.55>, 0.27 }
  cylinder { <EndX, 1.4, -0.55>, <EndX, 1.7, -0.55>, 0.6 }
  texture { MPaleGreen }
}

// The whole assembly in the state the frame asks for.
#macro Assembly()
  union {
    object { CamShaft() translate y * CamY }
    object { BlueLobe translate y * CamY }
    // centre roller, in the rocker under the cam
    Roller(0, FrontZ, true, ShowCentreNeedles, true)
    // outer rollers and their blocks
    Roller(LeftX, FrontZ, ShowLeftRing, ShowLeftNeedles, ShowLeftPin)
    Roller(RightX, FrontZ, ShowRightRing, ShowRightNeedles, ShowRightPin)
    #if (ShowLeftBlock)  Block(LeftX, false, MCyan) #end
    #if (ShowRightBlock) Block(RightX, true, MPaleGreen) #end
    // the second pair of rollers, behind the blocks
    Roller(LeftX, -0.2, true, true, false)
    Roller(RightX, -0.2, true, true, false)
    #if (ShowRockerBody) object { RockerBody } #end
    object { InnerArm }
    object { Socket }
    object { Pad }
    object { PostAndBall }
    object { Stem }
  }
#end

// ---------------------------------------------------------------------------
// Frames
// ---------------------------------------------------------------------------

#if (Frame <= 4)
  // Side view, orthographic, lit from above and left of the view axis so
  // that shadows fall as edges below and right of each part and the round
  // parts shade across; a dim fill from the lower right.
  camera { orthographic location <0, 5.0, -30> look_at <0, 5.0, 0> right x * 11 up y * 13.75 }
  light_source { <-12, 22, -55> color rgb 1.0 }
  light_source { <20, 2, -40> color rgb 0.3 shadowless }
  Assembly()
#elseif (Frame <= 17)
  // Shaded perspective view from the front left, above. The key comes from
  // high above so tops, fronts and left faces take three different levels;
  // the fill, low and near the camera, reaches under the rocker so the ball,
  // post and stem in its shadow still read.
  camera { perspective location <-8, 8.2, -16> look_at <0.1, 5.0, 0> right x * 0.8 up y angle 38 }
  light_source { <-12, 35, -24> color rgb 1.0 }
  light_source { <-10, 1, -26> color rgb Fill shadowless }
  Assembly()
#elseif (Frame = 18)
  // From the right and behind: the camshaft shows its lobes along its length.
  camera { perspective location <13, 11, 7> look_at <0, 5.3, 0> right x * 0.8 up y angle 40 }
  light_source { <20, 30, 10> color rgb 1.0 }
  light_source { <-15, 10, -20> color rgb Fill shadowless }
  Assembly()
#elseif (Frame = 19)
  // Low, along the arm from the ball's end.
  camera { perspective location <-13, 2.2, -4.5> look_at <0, 5.0, 0> right x * 0.8 up y angle 38 }
  light_source { <-20, 25, -20> color rgb 1.0 }
  light_source { <10, 4, -20> color rgb Fill shadowless }
  Assembly()
#elseif (Frame = 20)
  // One roller alone, small in the middle.
  camera { perspective location <-3, 2.5, -7> look_at <0, 0, -1.9> right x * 0.8 up y angle 40 }
  light_source { <-6, 16, -10> color rgb 1.0 }
  light_source { <8, -2, -12> color rgb Fill shadowless }
  object { Roller(0, FrontZ, true, true, true) translate y * -RollerY }
#else
  // The camshaft alone.
  camera { perspective location <-9, -3, -4> look_at <0, -0.3, 0.3> right x * 0.8 up y angle 46 }
  light_source { <-12, 24, -14> color rgb 1.0 }
  light_source { <15, 5, -10> color rgb Fill shadowless }
  object { CamShaft() }
#end
